# What a user installs: the files of the .deb (Linux) and the Windows zip, and
# CPack's settings for both. The version comes from project().
set(CPACK_PACKAGE_NAME sleep-accuracy)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Sleep Accuracy developers")
# Where the shipped files send people: empty until the project owns such a
# place, and then the files leave the links out.
set(SLEEP_ACCURACY_HOMEPAGE "" CACHE STRING "The project's homepage URL, if it has one")
set(SLEEP_ACCURACY_SCREENSHOT_BASE_URL "" CACHE STRING
    "Where docs/*.png are published, for the AppStream screenshots, if anywhere")
set(SLEEP_ACCURACY_CONTACT "" CACHE STRING "The maintainer as \"Name <address>\", if there is an address")
if(SLEEP_ACCURACY_CONTACT)
    set(SLEEP_ACCURACY_MAINTAINER "${SLEEP_ACCURACY_CONTACT}")
else()
    # Debian requires a maintainer address; a name under the reserved
    # .invalid domain says there is none and can reach nobody.
    set(SLEEP_ACCURACY_MAINTAINER "The Sleep Accuracy developers <nobody@sleep-accuracy.invalid>")
endif()
set(CPACK_PACKAGE_CONTACT "${SLEEP_ACCURACY_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "measure how closely the system keeps short sleeps")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_SOURCE_GENERATOR "")

set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(generated ${PROJECT_BINARY_DIR}/packaging)

if(WIN32)
    # The zip: the program, its licence and a read-me, in Windows line ends.
    # The .exe files are linked stripped (-s), so CPack does not strip them
    # again.
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME SleepAccuracy-${PROJECT_VERSION}-win32)
    set(VERSION ${PROJECT_VERSION})
    configure_file(${packaging}/README-windows.txt ${generated}/README.txt @ONLY NEWLINE_STYLE CRLF)
    configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${generated}/LICENSE.txt COPYONLY)
    file(READ ${generated}/LICENSE.txt licence)
    string(REPLACE "\n" "\r\n" licence "${licence}")
    file(WRITE ${generated}/LICENSE.txt "${licence}")
    install(FILES ${generated}/README.txt ${generated}/LICENSE.txt DESTINATION .)
    # The fleet kit: the Prometheus rules, the Grafana dashboard, and the
    # Task Scheduler's task in the UTF-16 its first line declares (as the
    # Task Scheduler writes its own), with Windows line ends: the template's
    # UTF-8 byte-order mark becomes UTF-16's. Its command lies in the zip's
    # one top folder, named as the zip is (CPACK_PACKAGE_FILE_NAME).
    configure_file(${packaging}/fleet/sleep-accuracy-task.xml.in ${generated}/sleep-accuracy-task-utf8.xml @ONLY
                   NEWLINE_STYLE CRLF)
    execute_process(COMMAND iconv -f UTF-8 -t UTF-16LE ${generated}/sleep-accuracy-task-utf8.xml
                    OUTPUT_FILE ${generated}/sleep-accuracy-task.xml RESULT_VARIABLE iconv_status)
    if(NOT iconv_status EQUAL 0)
        message(FATAL_ERROR "iconv could not write the task in UTF-16: ${iconv_status}")
    endif()
    install(FILES ${packaging}/fleet/sleep-accuracy.rules.yml ${packaging}/fleet/sleep-accuracy-dashboard.json
                  ${generated}/sleep-accuracy-task.xml DESTINATION fleet)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_STRIP_FILES TRUE)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON) # dependencies from the binaries
    # The texts are Chinese: a CJK font makes them readable.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk | fonts-arphic-uming")
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
    # The metrics service's user and folder (made on install, the folder
    # taken away on purge).
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${packaging}/debian/postinst ${packaging}/debian/postrm)
    # CPack puts the summary above this and indents it as Debian wants.
    set(CPACK_PACKAGE_DESCRIPTION "Sleep Accuracy asks the system for 1000 sleeps of 1 ms, then 200 of 5 ms,
then 20 of 50 ms, times each series with a millisecond tick counter, and
prints the average real length of one sleep for each request. A check box
(or --raise) sets the thread's timer slack to 1 ns for the run, the Linux
counterpart of raising the Windows timer resolution.

This package holds the window (sleep-accuracy, Qt 6) and its console twin
(sleep-accuracy-cli), which prints the same six lines in a terminal.")

    set(app_id ${SLEEP_ACCURACY_APP_ID})
    set(VERSION ${PROJECT_VERSION})
    install(FILES ${packaging}/${app_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    set(METAINFO_LINKS "")
    if(SLEEP_ACCURACY_HOMEPAGE)
        string(APPEND METAINFO_LINKS "  <url type=\"homepage\">${SLEEP_ACCURACY_HOMEPAGE}</url>\n")
        set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${SLEEP_ACCURACY_HOMEPAGE}")
    endif()
    if(SLEEP_ACCURACY_SCREENSHOT_BASE_URL)
        string(APPEND METAINFO_LINKS "  <screenshots>
    <screenshot type=\"default\">
      <caption>The Linux program after a run with the box checked</caption>
      <image>${SLEEP_ACCURACY_SCREENSHOT_BASE_URL}/sleep-accuracy-qt.png</image>
    </screenshot>
    <screenshot>
      <caption>The Windows program after a run with the box checked</caption>
      <image>${SLEEP_ACCURACY_SCREENSHOT_BASE_URL}/SleepAccuracy-win32.png</image>
    </screenshot>
  </screenshots>\n")
    endif()
    configure_file(${packaging}/${app_id}.metainfo.xml.in ${generated}/${app_id}.metainfo.xml @ONLY)
    install(FILES ${generated}/${app_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
    set(COPYRIGHT_SOURCE "")
    if(SLEEP_ACCURACY_HOMEPAGE)
        set(COPYRIGHT_SOURCE "Source: ${SLEEP_ACCURACY_HOMEPAGE}\n")
    endif()
    configure_file(${packaging}/copyright.in ${generated}/copyright @ONLY)
    install(FILES ${generated}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/sleep-accuracy)

    # Man pages and the changelog, compressed as Debian expects.
    set(compressed "")
    set(VERSION ${PROJECT_VERSION})
    configure_file(${packaging}/man/sleep-accuracy.1 ${generated}/sleep-accuracy.1 @ONLY)
    # The console twin's SYNOPSIS and OPTIONS sections come from its option
    # table.
    add_executable(man_page_options ${PROJECT_SOURCE_DIR}/console/man_page_options.cpp)
    target_link_libraries(man_page_options PRIVATE console_twin)
    add_custom_command(OUTPUT ${generated}/sleep-accuracy-cli.1
        COMMAND man_page_options SYNOPSIS > ${generated}/sleep-accuracy-cli.synopsis
        COMMAND man_page_options OPTIONS > ${generated}/sleep-accuracy-cli.options
        COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${packaging}/man/sleep-accuracy-cli.1
                -DSYNOPSIS_FILE=${generated}/sleep-accuracy-cli.synopsis
                -DOPTIONS_FILE=${generated}/sleep-accuracy-cli.options -DVERSION=${PROJECT_VERSION}
                -DOUTPUT=${generated}/sleep-accuracy-cli.1 -P ${packaging}/man/fill_man_page.cmake
        DEPENDS man_page_options ${packaging}/man/sleep-accuracy-cli.1 ${packaging}/man/fill_man_page.cmake
        COMMENT "Filling the console twin's man page from its option table")
    list(APPEND compressed ${generated}/sleep-accuracy.1 ${generated}/sleep-accuracy-cli.1)
    configure_file(${packaging}/changelog.in ${generated}/changelog @ONLY)
    list(APPEND compressed ${generated}/changelog)
    set(gzipped "")
    foreach(file IN LISTS compressed)
        add_custom_command(OUTPUT ${file}.gz COMMAND gzip -9n -c ${file} > ${file}.gz DEPENDS ${file}
                           COMMENT "Compressing ${file}" VERBATIM)
        list(APPEND gzipped ${file}.gz)
    endforeach()
    add_custom_target(package_docs ALL DEPENDS ${gzipped})
    install(FILES ${generated}/sleep-accuracy.1.gz ${generated}/sleep-accuracy-cli.1.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${generated}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/sleep-accuracy)
    # The metrics for node_exporter every few minutes, disabled until enabled.
    install(FILES ${packaging}/systemd/sleep-accuracy-metrics.service ${packaging}/systemd/sleep-accuracy-metrics.timer
            DESTINATION lib/systemd/system)
    # node_exporter's textfile collector reads the service's file through a
    # link (relative, so that it holds inside any root the package is put in).
    file(CREATE_LINK ../../sleep-accuracy/sleep_accuracy.prom ${generated}/sleep_accuracy.prom SYMBOLIC)
    install(FILES ${generated}/sleep_accuracy.prom DESTINATION /var/lib/prometheus/node-exporter)
    # The fleet kit: the Prometheus rules and the Grafana dashboard.
    install(FILES ${packaging}/fleet/sleep-accuracy.rules.yml ${packaging}/fleet/sleep-accuracy-dashboard.json
            DESTINATION ${CMAKE_INSTALL_DATADIR}/sleep-accuracy)
endif()

include(CPack)
