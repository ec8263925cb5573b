// The translation unit that builds the test programs' precompiled header (vorelix_test_pch).
