# Synchronisation passes end to end: probes on homes of their own against the
# stand-in's record store (kept apart from the sync unit tests, like the
# transport's store tests: they need node, a session bus and gnome-keyring).
set(TEST_DEPS tallowmere_app_core tallowmere_probe_client PkgConfig::CURL PkgConfig::SQLITE3)

# A device: the probe on a session bus and key store of its own.
add_executable(tallowmere-sync-device ${dir}/device/device_home.cpp ${dir}/../icloud/keyring_session_support.cpp)
target_include_directories(tallowmere-sync-device PRIVATE ${dir}/../icloud)
target_link_libraries(tallowmere-sync-device PRIVATE GTest::gtest PkgConfig::LIBSECRET Threads::Threads)
cmake_language(DEFER CALL add_dependencies cloudsync_tests tallowmere-sync-device tallowmere-icloud-driver)
cmake_language(DEFER CALL target_compile_definitions cloudsync_tests PRIVATE
  "TALLOWMERE_SYNC_DEVICE=\"$<TARGET_FILE:tallowmere-sync-device>\""
  "TALLOWMERE_ICLOUD_DRIVER=\"$<TARGET_FILE:tallowmere-icloud-driver>\""
  "TALLOWMERE_SERVER_DIR=\"${CMAKE_SOURCE_DIR}/../../server\"")
