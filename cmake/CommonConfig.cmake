# Settings every target of the project shares, carried by one interface target.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

find_program(QEL_CCACHE ccache)
if(QEL_CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QEL_CCACHE})
endif()

add_library(qel_common INTERFACE)
target_compile_features(qel_common INTERFACE cxx_std_20)
target_compile_options(qel_common INTERFACE -Wall -Wextra -Wpedantic -Werror)
target_compile_definitions(qel_common INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_URL_CAST_FROM_STRING
  QT_USE_QSTRINGBUILDER
  QEL_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  QEL_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  QEL_VERSION_PATCH=${PROJECT_VERSION_PATCH}
  QEL_VERSION_TWEAK=${PROJECT_VERSION_TWEAK})
target_include_directories(qel_common INTERFACE ${PROJECT_SOURCE_DIR}/src)

if(QEL_SANITIZE)
  target_compile_options(qel_common INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(qel_common INTERFACE -fsanitize=address,undefined)
endif()

# Fuzzing: coverage for libFuzzer everywhere, with the address and undefined-behaviour checks.
if(QEL_FUZZ)
  target_compile_options(qel_common INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(qel_common INTERFACE -fsanitize=address,undefined)
endif()

if(QEL_TSAN)
  target_compile_options(qel_common INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(qel_common INTERFACE -fsanitize=thread)
endif()
