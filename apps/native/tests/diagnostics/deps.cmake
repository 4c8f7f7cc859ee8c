# zlib deflates the fixtures' archive entries.
find_package(ZLIB REQUIRED)
set(TEST_DEPS tallowmere_history_diagnostics tallowmere_app_core tallowmere_probe_client ZLIB::ZLIB)
