# Fills a man page's template: @VERSION@, and @OPTIONS@ from the file that
# the option table's generator wrote.
# cmake -DTEMPLATE=... -DOPTIONS_FILE=... -DVERSION=... -DOUTPUT=... -P fill_man_page.cmake
file(READ ${OPTIONS_FILE} OPTIONS)
string(REGEX REPLACE "\n$" "" OPTIONS "${OPTIONS}")
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
