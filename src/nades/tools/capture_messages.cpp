#include "nades/tools/capture_messages.h"

namespace vorelix::nades {

bool ReadCoordinateCaptureConfig(std::string_view, CoordinateCaptureConfig& out,
                                 std::string& error) {
    out = {};
    error = "Not read yet.";
    return false;
}

bool ReadCoordinateSaveResponse(std::string_view, CoordinateSaveResponse& out, std::string& error) {
    out = {};
    error = "Not read yet.";
    return false;
}

bool ReadFavoriteResponse(std::string_view, FavoriteResponse& out, std::string& error) {
    out = {};
    error = "Not read yet.";
    return false;
}

std::string WriteCoordinateSaveRequest(const CoordinateSaveRequest&) {
    return {};
}

std::string WriteFavoriteRequest(const FavoriteRequest&) {
    return {};
}

}  // namespace vorelix::nades
