# Helpers that give every target of ours the same warnings and include layout.

set(CORVANEL_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers)
# g++ 12 reports false overlaps inside std::string at -O3 (GCC bug 105651); keep them as warnings.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND CORVANEL_WARNINGS -Wno-error=restrict -Wno-error=stringop-overflow)
endif()

# Test programs and their helpers (tests/, backend/tests/) are compiled for debugging rather than
# speed: -Og with line tables compiles them in about 60% of the CPU time of -O2 -g, which is most
# of a fresh build's time in CI. The libraries they test keep the build type's flags, so the
# tests exercise the code as it ships. A failing test still prints files and lines; for a
# debugger with local variables, build with CMAKE_BUILD_TYPE=Debug.
set(CORVANEL_TEST_CODE_OPTIONS "$<$<CONFIG:RelWithDebInfo>:-Og>" "$<$<CONFIG:RelWithDebInfo>:-g1>")

# corvanel_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...] [FOLDER <folder>])
# One static library per subsystem folder; its public header lives at the folder root and is
# included as "<folder>/<header>.h". The link list is the list of allowed dependencies: each
# library gets an include root of its own that holds only its folder, so a header of a library
# that is not linked is not found. DEPS are what the public header needs (passed on to whoever
# links this library); PRIVATE_DEPS what only the sources need. FOLDER defaults to the name of
# the folder of the calling CMakeLists.txt.
function(corvanel_library name)
  cmake_parse_arguments(ARG "" "FOLDER" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_FOLDER)
    get_filename_component(ARG_FOLDER "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  corvanel_include_root(${name} "${ARG_FOLDER}" "${CMAKE_CURRENT_SOURCE_DIR}")
  target_compile_options(${name} PRIVATE ${CORVANEL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# corvanel_include_root(<target> <folder> <source dir>)
# Gives <target> (and whoever links it) an include directory that holds one entry, <folder>, a
# link to <source dir>.
function(corvanel_include_root target folder source_dir)
  set(root "${PROJECT_BINARY_DIR}/include/${target}")
  file(MAKE_DIRECTORY "${root}")
  file(CREATE_LINK "${source_dir}" "${root}/${folder}" SYMBOLIC)
  target_include_directories(${target} PUBLIC "${root}")
endfunction()

# corvanel_test(<name> LABEL <label> SOURCES ... [DEPS ...] [DISPLAY])
# A GoogleTest executable, run with a private home and XDG folders (tests/support/test_main.cpp). Unit tests are discovered one CTest entry per test; DISPLAY tests run
# as one entry under scripts/with-display (their own Xvfb and session bus).
function(corvanel_test name)
  cmake_parse_arguments(ARG "DISPLAY" "LABEL;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${CORVANEL_WARNINGS})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests" "${CORVANEL_COMPILED_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} corvanel_test_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    CORVANEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" CORVANEL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(ARG_DISPLAY)
    add_test(NAME ${name}
      COMMAND "${PROJECT_SOURCE_DIR}/scripts/with-display" $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT ${ARG_TIMEOUT})
  else()
    # Cases are named by their tables' labels; the printed parameter bytes would only add noise
    # that changes from build to build.
    gtest_discover_tests(${name} PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT ${ARG_TIMEOUT}
      DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES NO_PRETTY_TYPES)
  endif()
endfunction()

# corvanel_embed_file(<target> <symbol> <file>)
# Compiles <file>'s bytes into <target> as `extern const std::uint8_t <symbol>[]` and
# `extern const std::size_t <symbol>_size`, regenerated when the file changes.
function(corvanel_embed_file target symbol file)
  set(out "${CORVANEL_GENERATED_DIR}/embed/${symbol}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${out} -DSYMBOL=${symbol}
            -P "${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake"
    DEPENDS "${file}" "${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake"
    COMMENT "Embedding ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
