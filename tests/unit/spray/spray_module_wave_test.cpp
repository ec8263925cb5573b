// Placeholder: filled by its work.

namespace vorelix::spray {}
