// LinkDetector: finds web addresses and e-mail addresses in plain text: addresses with a scheme ("https://…",
// "ftp://…"), "www." hosts, bare domains under a well-known top-level domain, and e-mail addresses, which link to
// "mailto:". Hosts without a scheme link to "http://" as typed. A trailing full stop, comma, colon, semicolon,
// question or exclamation mark, quote, or a closing bracket without its opening one ends the address.
#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>

namespace tandro {

// A value; thread-safe to use once made. shared() is made on first use, safely from any thread.
class LinkDetector
{
public:
    struct Match
    {
        qsizetype start = 0;
        qsizetype length = 0;
        QString url; // the address the range links to

        bool operator==(const Match &) const = default;
    };

    LinkDetector();
    static const LinkDetector &shared();

    bool isValid() const { return m_pattern.isValid(); }
    // Every address in `text`, in order, none overlapping.
    QList<Match> matches(const QString &text) const;

private:
    QRegularExpression m_pattern;
};

} // namespace tandro
