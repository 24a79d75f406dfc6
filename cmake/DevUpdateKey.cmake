# The local profile's update signing key. config/deploy/local.json names the local update server
# but leaves "pubkey" empty: no key pair is ever committed. Configuring the local profile makes a
# key pair on this machine (Debian's minisign, no password) in CORVANEL_DEV_UPDATE_KEY_DIR, once,
# and compiles its public half in. The secret half stays in that folder (mode 0600), for
# devstack/update/publish to sign local test updates; it is a development secret that never
# leaves the machine. Without minisign the local build simply has updates off.
if(CORVANEL_DEPLOYMENT STREQUAL "local")
  string(JSON _dev_endpoint GET "${CORVANEL_DEPLOY_JSON_TEXT}" updater endpoint)
  string(JSON _dev_pubkey GET "${CORVANEL_DEPLOY_JSON_TEXT}" updater pubkey)
  set(CORVANEL_DEV_UPDATE_KEY_DIR "${PROJECT_BINARY_DIR}/dev-update-key" CACHE PATH
      "Where the local profile's development update key pair is kept")
  find_program(CORVANEL_MINISIGN minisign)
  if(NOT _dev_endpoint STREQUAL "" AND _dev_pubkey STREQUAL "" AND CORVANEL_MINISIGN)
    set(_dev_pub "${CORVANEL_DEV_UPDATE_KEY_DIR}/update.pub")
    set(_dev_key "${CORVANEL_DEV_UPDATE_KEY_DIR}/update.key")
    if(NOT EXISTS "${_dev_pub}" OR NOT EXISTS "${_dev_key}")
      file(MAKE_DIRECTORY "${CORVANEL_DEV_UPDATE_KEY_DIR}")
      file(REMOVE "${_dev_pub}" "${_dev_key}")
      execute_process(COMMAND "${CORVANEL_MINISIGN}" -G -W -p "${_dev_pub}" -s "${_dev_key}"
        RESULT_VARIABLE _dev_rc OUTPUT_QUIET ERROR_QUIET)
      if(NOT _dev_rc EQUAL 0)
        message(FATAL_ERROR "minisign could not make the local update key pair")
      endif()
      file(CHMOD "${_dev_key}" PERMISSIONS OWNER_READ OWNER_WRITE)
    endif()
    execute_process(COMMAND base64 -w0 "${_dev_pub}" OUTPUT_VARIABLE _dev_b64
      RESULT_VARIABLE _dev_rc)
    if(NOT _dev_rc EQUAL 0)
      message(FATAL_ERROR "cannot read the local update public key ${_dev_pub}")
    endif()
    string(JSON CORVANEL_DEPLOY_JSON_TEXT SET "${CORVANEL_DEPLOY_JSON_TEXT}" updater pubkey
      "\"${_dev_b64}\"")
    message(STATUS "Corvanel local update key: ${_dev_pub}")
  endif()
endif()
