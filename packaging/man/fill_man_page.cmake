# Fills a man page's template: @VERSION@, and @SYNOPSIS@ and @OPTIONS@ from
# the files that the option table's generator wrote.
# cmake -DTEMPLATE=... -DSYNOPSIS_FILE=... -DOPTIONS_FILE=... -DVERSION=... -DOUTPUT=... -P fill_man_page.cmake
file(READ ${SYNOPSIS_FILE} SYNOPSIS)
string(REGEX REPLACE "\n$" "" SYNOPSIS "${SYNOPSIS}")
file(READ ${OPTIONS_FILE} OPTIONS)
string(REGEX REPLACE "\n$" "" OPTIONS "${OPTIONS}")
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
