#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace testspace {

// A certificate authority made for one test run, and server certificates it signs: nothing comes
// from outside, and no system trusts it until a test's own TLS configuration says so.
class TestAuthority {
public:
    TestAuthority();
    ~TestAuthority();
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    struct Issued {
        QSslCertificate certificate;
        QSslKey key;
    };
    // A server certificate for the names (DNS names, or addresses such as "127.0.0.1"), valid from
    // notBeforeDays to notAfterDays around now (negative days lie in the past).
    Issued issue(const QStringList& names, int notBeforeDays = -1, int notAfterDays = 30) const;
    QSslCertificate certificate() const { return m_certificate; }

private:
    struct Keys;
    Keys* m_keys;
    QSslCertificate m_certificate;
};

} // namespace testspace
