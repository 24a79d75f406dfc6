# The embedded page set: tools/gen-pageset.mjs turns a static export into a generated C++ source
# (one Brotli blob plus its index) and a JSON manifest that tests read.

set(CORVANEL_PAGESET_FIXTURE_DIR "${PROJECT_SOURCE_DIR}/tests/fixtures/pageset")
option(CORVANEL_PAGESET_USE_FIXTURE "Embed the small fixture export instead of the interface's" OFF)
set(CORVANEL_PAGESET_DIR "" CACHE PATH
  "Static export to embed; empty: out/ once it holds index.html, else the fixture export")
# Re-checked at every build, so the first web build after configuring switches to out/.
file(GLOB _pageset_out_index CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/out/index.html")
if(CORVANEL_PAGESET_USE_FIXTURE)
  set(CORVANEL_PAGESET_EXPORT "${CORVANEL_PAGESET_FIXTURE_DIR}")
elseif(CORVANEL_PAGESET_DIR)
  set(CORVANEL_PAGESET_EXPORT "${CORVANEL_PAGESET_DIR}")
elseif(_pageset_out_index)
  set(CORVANEL_PAGESET_EXPORT "${PROJECT_SOURCE_DIR}/out")
else()
  set(CORVANEL_PAGESET_EXPORT "${CORVANEL_PAGESET_FIXTURE_DIR}")
endif()
if(NOT EXISTS "${CORVANEL_PAGESET_EXPORT}/index.html")
  message(FATAL_ERROR "The page set export has no index.html: ${CORVANEL_PAGESET_EXPORT}\n"
    "Build the interface first (scripts/build-web writes out/) or configure with "
    "-DCORVANEL_PAGESET_USE_FIXTURE=ON.")
endif()
if(NOT EXISTS "${PROJECT_SOURCE_DIR}/tools/node_modules/parse5/package.json")
  message(FATAL_ERROR "tools/node_modules is missing: run scripts/setup (npm ci in tools/).")
endif()
message(STATUS "Corvanel page set: ${CORVANEL_PAGESET_EXPORT}")

set(CORVANEL_PAGESET_GENERATOR "${PROJECT_SOURCE_DIR}/tools/gen-pageset.mjs")

# corvanel_page_set(<target> DIR <export dir> FUNCTION <name>)
# A static library defining `const RawPageSet& corvanel::pageset::<name>()`; the manifest is
# written beside the source as <target>.json.
function(corvanel_page_set target)
  cmake_parse_arguments(ARG "" "DIR;FUNCTION" "" ${ARGN})
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS LIST_DIRECTORIES false "${ARG_DIR}/*")
  set(cpp "${CORVANEL_GENERATED_DIR}/pageset/${target}.cpp")
  set(manifest "${CORVANEL_GENERATED_DIR}/pageset/${target}.json")
  add_custom_command(
    OUTPUT "${cpp}" "${manifest}"
    COMMAND "${NODE_EXECUTABLE}" "${CORVANEL_PAGESET_GENERATOR}"
      --input "${ARG_DIR}" --cpp "${cpp}" --manifest "${manifest}" --function "${ARG_FUNCTION}"
    DEPENDS "${CORVANEL_PAGESET_GENERATOR}" "${PROJECT_SOURCE_DIR}/tools/package-lock.json"
      ${inputs}
    COMMENT "Embedding the page set ${ARG_DIR}"
    VERBATIM)
  add_library(${target} STATIC "${cpp}")
  target_link_libraries(${target} PUBLIC corvanel_pageset)
  set_target_properties(${target} PROPERTIES CORVANEL_MANIFEST "${manifest}")
endfunction()
