// Placeholder: filled by its own work.

#include <gtest/gtest.h>
