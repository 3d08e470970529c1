#pragma once

#include "app/descriptor/UpdateDescriptor.h"
#include "app/download/DownloadView.h"
#include "app/download/Downloader.h"
#include "platform/Settings.h"

#include <optional>

namespace vakdune::app {

// Fetches and reads the descriptor (Downloader::fetchDescriptor) and, with
// RequireSignedUpdates=required, fetches its signature right after it and holds it to
// the signing rules: a descriptor they refuse comes back with empty values and its
// Refusal, which a status line on the view shows. Off: nothing is fetched or checked
// beside the descriptor. Nothing when a fetch was cancelled or failed with an error shown.
[[nodiscard]] std::optional<UpdateInfo>
fetchCheckedDescriptor(Downloader& downloader, const Settings& settings, DownloadView& view);

} // namespace vakdune::app
