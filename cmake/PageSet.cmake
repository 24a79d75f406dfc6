# The embedded page set. The interface's static export is built for this build's deployment into
# this build folder (so build/ and build-production/ never share one), and tools/gen-pageset.mjs
# turns it into a generated C++ source (one Brotli blob plus its index) and a JSON manifest that
# tests read. The generator checks that the export names the deployment being built.

set(CORVANEL_PAGESET_FIXTURE_DIR "${PROJECT_SOURCE_DIR}/tests/fixtures/pageset")
set(CORVANEL_PAGESET_DIR "" CACHE PATH
  "An export to embed instead of building the interface (it must have been built for this deployment)")
if(NOT EXISTS "${PROJECT_SOURCE_DIR}/tools/node_modules/parse5/package.json")
  message(FATAL_ERROR "tools/node_modules is missing: run scripts/setup (npm ci in tools/).")
endif()
set(CORVANEL_PAGESET_GENERATOR "${PROJECT_SOURCE_DIR}/tools/gen-pageset.mjs")

if(CORVANEL_PAGESET_DIR)
  set(CORVANEL_PAGESET_EXPORT "${CORVANEL_PAGESET_DIR}")
  file(GLOB_RECURSE CORVANEL_PAGESET_EXPORT_INPUTS CONFIGURE_DEPENDS LIST_DIRECTORIES false
    "${CORVANEL_PAGESET_EXPORT}/*")
else()
  if(NOT EXISTS "${PROJECT_SOURCE_DIR}/web/node_modules/vite/package.json")
    message(FATAL_ERROR "web/node_modules is missing: run scripts/setup (npm ci in web/).")
  endif()
  set(CORVANEL_PAGESET_EXPORT "${PROJECT_BINARY_DIR}/web/out")
  set(_web "${PROJECT_SOURCE_DIR}/web")
  file(GLOB_RECURSE _web_inputs CONFIGURE_DEPENDS LIST_DIRECTORIES false
    "${_web}/src/*" "${_web}/pages/*" "${_web}/build/*" "${PROJECT_SOURCE_DIR}/icons/*")
  list(APPEND _web_inputs "${_web}/package-lock.json" "${_web}/vite.config.ts"
    "${_web}/tsconfig.json" "${CORVANEL_APP_JSON}" "${CORVANEL_DEPLOY_JSON}")
  # The stamp is touched only after a complete build, so an interrupted one runs again.
  set(CORVANEL_PAGESET_EXPORT_INPUTS "${PROJECT_BINARY_DIR}/web/out.stamp")
  add_custom_command(
    OUTPUT "${CORVANEL_PAGESET_EXPORT_INPUTS}"
    COMMAND ${CMAKE_COMMAND} -E env "CORVANEL_DEPLOYMENT=${CORVANEL_DEPLOYMENT}"
      "CORVANEL_WEB_OUT=${CORVANEL_PAGESET_EXPORT}" "${NODE_EXECUTABLE}" build/build.mjs
    COMMAND ${CMAKE_COMMAND} -E touch "${CORVANEL_PAGESET_EXPORT_INPUTS}"
    WORKING_DIRECTORY "${_web}"
    DEPENDS ${_web_inputs}
    COMMENT "Building the interface for the deployment ${CORVANEL_DEPLOYMENT}"
    VERBATIM)
  add_custom_target(corvanel_web_export DEPENDS "${CORVANEL_PAGESET_EXPORT_INPUTS}")
endif()
message(STATUS "Corvanel page set: ${CORVANEL_PAGESET_EXPORT}")

# corvanel_page_set(<target> DIR <export dir> FUNCTION <name> [DEPLOYMENT <name>]
#                   [INPUTS <files>...] [LINK <library>])
# A static library defining `const RawPageSet& corvanel::pageset::<name>()`; the manifest is
# written beside the source as <target>.json. With DEPLOYMENT, the export must name that
# deployment. INPUTS are what the generation depends on (default: the export's files). LINK is
# the library that gives it pageset/pageset.h (default corvanel_pageset).
function(corvanel_page_set target)
  cmake_parse_arguments(ARG "" "DIR;FUNCTION;DEPLOYMENT;LINK" "INPUTS" ${ARGN})
  if(NOT ARG_LINK)
    set(ARG_LINK corvanel_pageset)
  endif()
  if(NOT ARG_INPUTS)
    file(GLOB_RECURSE ARG_INPUTS CONFIGURE_DEPENDS LIST_DIRECTORIES false "${ARG_DIR}/*")
  endif()
  set(check)
  if(ARG_DEPLOYMENT)
    set(check --deployment "${ARG_DEPLOYMENT}")
  endif()
  set(cpp "${CORVANEL_GENERATED_DIR}/pageset/${target}.cpp")
  set(manifest "${CORVANEL_GENERATED_DIR}/pageset/${target}.json")
  add_custom_command(
    OUTPUT "${cpp}" "${manifest}"
    COMMAND "${NODE_EXECUTABLE}" "${CORVANEL_PAGESET_GENERATOR}"
      --input "${ARG_DIR}" --cpp "${cpp}" --manifest "${manifest}" --function "${ARG_FUNCTION}"
      ${check}
    DEPENDS "${CORVANEL_PAGESET_GENERATOR}" "${PROJECT_SOURCE_DIR}/tools/package-lock.json"
      ${ARG_INPUTS}
    COMMENT "Embedding the page set ${ARG_DIR}"
    VERBATIM)
  add_library(${target} STATIC "${cpp}")
  if(TARGET corvanel_web_export AND ARG_DIR STREQUAL CORVANEL_PAGESET_EXPORT)
    add_dependencies(${target} corvanel_web_export)
  endif()
  target_link_libraries(${target} PUBLIC ${ARG_LINK})
  set_target_properties(${target} PROPERTIES CORVANEL_MANIFEST "${manifest}")
endfunction()
