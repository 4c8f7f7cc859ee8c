set(TEST_DEPS tallowmere_icloud)
