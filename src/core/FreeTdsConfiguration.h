#pragma once
// The program's own FreeTDS configuration, for connections whose server
// certificate FreeTDS is to check. FreeTDS (1.3, Debian 12's) reads a
// certificate authority only from its configuration file (freetds.conf),
// for a server named there by SERVERNAME=, and never from a connection
// string; without one it encrypts but accepts any certificate. So for such
// a connection the program writes a configuration of its own with one
// server in it, the one of the connection (its host, instance or port, the
// encryption required, the authority, the host name checked), points
// FreeTDS at it (FREETDSCONF, which FreeTDS reads at each connect) and
// names that server in the connection string. The file holds no secret; it
// lies in a folder of the program's own (mode 0700) and is removed once
// the connect is over.
#include "core/ConnectionFactory.h"

#include <QString>

#include <memory>

namespace FreeTdsConfiguration {

// The name of the program's server in that configuration.
inline constexpr char kServer[] = "excise-applicable";

// The configuration for `params`: a section [excise-applicable] with the
// host of params.server (a name "host\instance" gives the instance, one
// "host,port" the port, as FreeTDS reads SERVER=), encryption required,
// the authority of params.encryption (or the system's), and the host name
// checked. Throws ConnectionRefused for an authority file name the
// configuration cannot carry (';', '#', a control character, blanks at its
// ends or two together, more than 200 characters).
QString text(const ConnectionParams& params);

// Holds the configuration for `params` in place while it lives, and
// FREETDSCONF pointing at it; one at a time in the process (a second
// waits), since the variable is the process's. Throws ProgramError when
// the file cannot be written.
class InPlace {
public:
    explicit InPlace(const ConnectionParams& params);
    ~InPlace();
    InPlace(const InPlace&) = delete;
    InPlace& operator=(const InPlace&) = delete;

private:
    struct Held;
    std::unique_ptr<Held> m_held;
};

} // namespace FreeTdsConfiguration
