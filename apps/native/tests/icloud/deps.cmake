set(TEST_DEPS tallowmere_icloud)

# The transport driver: the C entry points fed from standard input, each run
# on a key store of its own (the keyring session helper of these tests).
add_executable(tallowmere-icloud-driver ${dir}/transport_driver.cpp ${dir}/keyring_session_support.cpp)
target_link_libraries(tallowmere-icloud-driver PRIVATE tallowmere_icloud GTest::gtest Threads::Threads)
target_include_directories(tallowmere-icloud-driver PRIVATE ${dir})
cmake_language(DEFER CALL add_dependencies icloud_tests tallowmere-icloud-driver)
cmake_language(DEFER CALL target_compile_definitions icloud_tests PRIVATE
  "TALLOWMERE_ICLOUD_DRIVER=\"$<TARGET_FILE:tallowmere-icloud-driver>\"")

# The web view's time-zone list comes from ICU; the tests compare against it.
pkg_check_modules(ICU_I18N REQUIRED IMPORTED_TARGET icu-i18n)
list(APPEND TEST_DEPS PkgConfig::ICU_I18N)

# The stand-in server the cloud store tests start on a free port.
cmake_language(DEFER CALL target_compile_definitions icloud_tests PRIVATE
  "TALLOWMERE_SERVER_DIR=\"${CMAKE_SOURCE_DIR}/../../server\"")
