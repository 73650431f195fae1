# Warnings and sanitizers in one interface target that every project target
# links.
add_library(rendalix_hygiene INTERFACE)
target_compile_options(rendalix_hygiene INTERFACE -Wall -Wextra -Wpedantic)
# CI and the test command: a warning fails the build.
if(RENDALIX_WERROR)
  target_compile_options(rendalix_hygiene INTERFACE -Werror)
endif()
# Qt strictness for the program's own sources; tests may use plain literals.
add_library(rendalix_strict INTERFACE)
target_compile_definitions(rendalix_strict INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING
  QT_NO_CAST_FROM_BYTEARRAY QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_KEYWORDS)
if(RENDALIX_FUZZ)
  # Coverage for libFuzzer in everything the fuzzers link, and the sanitizers.
  target_compile_options(rendalix_hygiene INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(rendalix_hygiene INTERFACE -fsanitize=address,undefined)
elseif(RENDALIX_TSAN)
  # ThreadSanitizer, for the tests of what runs on threads of its own.
  target_compile_options(rendalix_hygiene INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(rendalix_hygiene INTERFACE -fsanitize=thread)
elseif(RENDALIX_SANITIZE)
  target_compile_options(rendalix_hygiene INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(rendalix_hygiene INTERFACE -fsanitize=address,undefined)
endif()
