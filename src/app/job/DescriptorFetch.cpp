/*
 * Fetches the update descriptor and, unless signing is off or the descriptor names neither a zip
 * nor a package, also fetches its signature. It passes both to refusalOfSignedDescriptor with the
 * configured signers, the CA file and the current time. A refused descriptor is replaced by one
 * that keeps only its AppFolder and carries the prefixed refusal text, which is also written as a
 * status line.
 */
#include "app/job/DescriptorFetch.h"

#include "app/AppTexts.h"
#include "app/descriptor/DescriptorAuthentication.h"

#include <ctime>

namespace vakdune::app {

namespace {

using SignatureState = Downloader::SignatureFetch::State;

} // namespace

std::optional<UpdateInfo> fetchCheckedDescriptor(Downloader& downloader, const Settings& settings,
                                                 DownloadView& view) {
  std::optional<UpdateInfo> info = downloader.fetchDescriptor();
  // A descriptor that names nothing usable is refused as a missing one before its
  // signature matters.
  if (!info || settings.signedUpdates == SignedUpdates::Off ||
      (info->ZipName.empty() && info->PackageName.empty())) {
    return info;
  }
  // A cancelled signature fetch returns nothing, as a cancelled descriptor fetch does. A missing
  // signature still goes to the check, which decides whether its absence refuses the descriptor.
  const Downloader::SignatureFetch signature = downloader.fetchDescriptorSignature();
  std::optional<std::string> refusal;
  switch (signature.state) {
  case SignatureState::Cancelled: return std::nullopt;
  case SignatureState::TooLarge: refusal = std::string(texts::kSignatureTooLarge); break;
  case SignatureState::Missing:
  case SignatureState::Fetched:
    refusal = refusalOfSignedDescriptor(
        *info, downloader.descriptorBytes(),
        signature.state == SignatureState::Fetched ? std::optional<std::string>(signature.bytes)
                                                   : std::nullopt,
        {settings.updateSigners, settings.tlsCaFile, std::nullopt}, std::time(nullptr));
    break;
  }
  if (!refusal) {
    return info;
  }
  UpdateInfo refused;
  refused.AppFolder = info->AppFolder;
  refused.Refusal = std::string(texts::kDescriptorRefused) + *refusal;
  view.appendStatusLine(refused.Refusal);
  return refused;
}

} // namespace vakdune::app
