# Installs the Linux build into a scratch prefix and checks that the programs,
# the desktop entry and the icon land in the standard places.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK} OUTPUT_QUIET RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "cmake --install failed")
endif()
set(app_id org.sleepaccuracy.SleepAccuracy)
foreach(path bin/sleep-accuracy bin/sleep-accuracy-cli share/applications/${app_id}.desktop
             share/metainfo/${app_id}.metainfo.xml share/icons/hicolor/32x32/apps/${app_id}.png
             share/icons/hicolor/scalable/apps/${app_id}.svg share/man/man1/sleep-accuracy.1.gz
             share/man/man1/sleep-accuracy-cli.1.gz share/doc/sleep-accuracy/copyright)
    if(NOT EXISTS ${WORK}/${path})
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()
file(STRINGS ${WORK}/share/applications/${app_id}.desktop entry)
foreach(line "Exec=sleep-accuracy" "Icon=${app_id}" "Type=Application")
    if(NOT line IN_LIST entry)
        message(FATAL_ERROR "the desktop entry lacks ${line}")
    endif()
endforeach()
