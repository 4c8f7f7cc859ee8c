set(TEST_DEPS tallowmere_sync_core tallowmere_vault tallowmere_sync tallowmere_app_core tallowmere_probe_client PkgConfig::CURL)

# A device of the synchronisation pass tests: the probe on a session bus and
# key store of its own.
add_executable(tallowmere-sync-device ${dir}/device/device_home.cpp ${dir}/../icloud/keyring_session_support.cpp)
target_include_directories(tallowmere-sync-device PRIVATE ${dir}/../icloud)
target_link_libraries(tallowmere-sync-device PRIVATE GTest::gtest PkgConfig::LIBSECRET Threads::Threads)
cmake_language(DEFER CALL add_dependencies sync_tests tallowmere-sync-device tallowmere-icloud-driver)
cmake_language(DEFER CALL target_compile_definitions sync_tests PRIVATE
  "TALLOWMERE_SYNC_DEVICE=\"$<TARGET_FILE:tallowmere-sync-device>\""
  "TALLOWMERE_ICLOUD_DRIVER=\"$<TARGET_FILE:tallowmere-icloud-driver>\""
  "TALLOWMERE_SERVER_DIR=\"${CMAKE_SOURCE_DIR}/../../server\"")
