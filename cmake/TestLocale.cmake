# The suite runs under the German locale our users have (decimal comma in the
# C library). When the machine has no compiled de_DE.UTF-8, it is built into
# the build folder and the tests find it through LOCPATH.
set(RENDALIX_TEST_LOCALE de_DE.UTF-8)
set(RENDALIX_TEST_LOCPATH "")

execute_process(COMMAND locale -a OUTPUT_VARIABLE _installed_locales ERROR_QUIET)
string(TOLOWER "${_installed_locales}" _installed_locales)
if(NOT _installed_locales MATCHES "de_de\\.utf-?8")
  set(_locpath "${CMAKE_BINARY_DIR}/locale")
  if(NOT EXISTS "${_locpath}/${RENDALIX_TEST_LOCALE}/LC_NUMERIC")
    find_program(LOCALEDEF localedef REQUIRED)
    file(MAKE_DIRECTORY "${_locpath}")
    execute_process(COMMAND ${LOCALEDEF} -i de_DE -f UTF-8 "${_locpath}/${RENDALIX_TEST_LOCALE}"
                    RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_VARIABLE _err)
    # localedef reports warnings with status 1 and still writes the locale.
    if(NOT EXISTS "${_locpath}/${RENDALIX_TEST_LOCALE}/LC_NUMERIC")
      message(FATAL_ERROR "Das Gebietsschema de_DE.UTF-8 für die Tests kann nicht erzeugt werden "
                          "(Paket 'locales' installiert?): ${_err}")
    endif()
  endif()
  set(RENDALIX_TEST_LOCPATH "${_locpath}")
endif()
