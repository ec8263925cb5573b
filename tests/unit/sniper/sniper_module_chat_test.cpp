// (filled by the controls work)
