// openExternalLink: the one way a view follows a link written by a person or an agent (notes, completion notes,
// an agent's reply, attachments). Only web and e-mail addresses leave the app; every other scheme (file:, smb:,
// javascript:, an application's own scheme, a relative address) is refused, so text from elsewhere can neither open
// a local file nor start a program.
#pragma once

#include <QUrl>

#include <functional>

namespace tandro {

// Whether `url` is one the app hands to the desktop: http, https or mailto, with something after the scheme.
bool isExternalLink(const QUrl &url);

// Opens an http, https or mailto address with the desktop's handler and answers true; does nothing and answers
// false for any other. Main thread.
bool openExternalLink(const QUrl &url);

// Tests see the addresses that would be opened instead of starting a browser; an empty function restores the
// desktop's handler.
void setExternalLinkOpenerForTesting(std::function<void(const QUrl &url)> opener);

} // namespace tandro
