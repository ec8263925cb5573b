// Filled by the Spray results and controls work.
