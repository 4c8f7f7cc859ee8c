# The updater's public key: the base64 text of the signing tool's public-key
# file (152 characters). That file is two lines of text:
#   untrusted comment: <free text naming the key id>
#   <base64 of 42 bytes: "Ed" (Ed25519), an 8-byte key id, the 32-byte public key>
# each ending with a line feed (114 bytes, hence 152 base64 characters).
#
# updater_test_key(<dir> <out_pubkey>) makes an Ed25519 key pair for test
# builds with the openssl tool: <dir>/updater-test-secret.pem (the private key
# the tests sign packages with), <dir>/updater-test-keyid.txt (the key id in
# hexadecimal) and <dir>/updater-test-pubkey.txt (the 152-character text,
# also answered in <out_pubkey>). An existing pair is kept.
include(${CMAKE_CURRENT_LIST_DIR}/base64.cmake)

function(updater_test_key dir out)
  set(secret ${dir}/updater-test-secret.pem)
  set(public_text ${dir}/updater-test-pubkey.txt)
  if(NOT EXISTS ${public_text} OR NOT EXISTS ${secret})
    find_program(OPENSSL_TOOL openssl REQUIRED)
    file(MAKE_DIRECTORY ${dir})
    execute_process(COMMAND ${OPENSSL_TOOL} genpkey -algorithm ED25519 -out ${secret}
                    RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "cannot make the updater test key: ${err}")
    endif()
    file(CHMOD ${secret} PERMISSIONS OWNER_READ OWNER_WRITE)
    execute_process(COMMAND ${OPENSSL_TOOL} pkey -in ${secret} -pubout -outform DER -out ${dir}/updater-test-public.der
                    RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "cannot read the updater test key: ${err}")
    endif()
    # The DER form is a 12-byte header followed by the raw 32-byte key.
    file(READ ${dir}/updater-test-public.der der HEX)
    string(LENGTH "${der}" der_length)
    if(NOT der_length EQUAL 88)
      message(FATAL_ERROR "unexpected Ed25519 public key encoding")
    endif()
    string(SUBSTRING "${der}" 24 64 raw_key)
    string(SHA256 digest "${raw_key}")
    string(SUBSTRING "${digest}" 0 16 key_id)
    string(TOUPPER "${key_id}" key_id_upper)
    # "Ed" = 45 64
    base64_from_hex(key_line "4564${key_id}${raw_key}")
    set(file_text "untrusted comment: Brannoway update key ${key_id_upper}\n${key_line}\n")
    string(HEX "${file_text}" file_hex)
    base64_from_hex(pubkey "${file_hex}")
    file(WRITE ${dir}/updater-test-keyid.txt "${key_id}")
    file(WRITE ${public_text} "${pubkey}")
  endif()
  file(READ ${public_text} pubkey)
  set(${out} "${pubkey}" PARENT_SCOPE)
endfunction()
