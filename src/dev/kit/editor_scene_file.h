#pragma once
// Placeholder: filled by its own work.
