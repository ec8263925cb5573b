#include "engine/pe/compatibility_descriptor.h"

namespace vorelix::engine {

PatternResolveResult CompatibilityDescriptor::ResolvePattern(
    const ModuleImage& image, const CompatibilityDescriptor& descriptor, std::uintptr_t& address,
    std::uint64_t& match_count, std::string& error) {
    address = 0;
    match_count = 0;
    error.clear();
    try {
        const std::optional<BytePattern> pattern = BytePattern::Parse(descriptor.pattern);
        if (!pattern) {
            error = "The built-in compatibility pattern is invalid for " +
                    std::string(descriptor.id) + ".";
            return PatternResolveResult::InvalidPattern;
        }
        // One more than expected, so that a pattern that also matches elsewhere is seen.
        const std::uint64_t limit = descriptor.expectedMatches + 1;
        const std::vector<std::uint64_t> matches =
            limit == 0 ? std::vector<std::uint64_t>{}
                       : ModuleImage::FindPattern(image, *pattern, limit);
        match_count = matches.size();
        if (descriptor.expectedMatches == 0 || match_count != descriptor.expectedMatches) {
            error = "Compatibility pattern match count mismatch for " + std::string(descriptor.id) +
                    ": expected " + std::to_string(descriptor.expectedMatches) + ", got " +
                    std::to_string(match_count) + ".";
            return PatternResolveResult::CountMismatch;
        }
        address = image.base + matches.front();
        if (!ModuleImage::ContainsExecutable(image, address)) {
            address = 0;
            error = "Compatibility pattern target is not executable for " +
                    std::string(descriptor.id) + ".";
            return PatternResolveResult::TargetNotExecutable;
        }
        return PatternResolveResult::Resolved;
    } catch (...) {
        address = 0;
        error.clear();
        return PatternResolveResult::InvalidPattern;
    }
}

}  // namespace vorelix::engine
