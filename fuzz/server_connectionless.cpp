// Connectionless packets as anyone on the internet can send them: the whole
// datagram (normally four 0xFF bytes and a text line) reaches the server's
// packet handler from a client's address.  "@CH@" in an input stands for the
// challenge the server gave that address, so that inputs also get past the
// challenge check of "connect".
#include "fuzz/server_harness.h"

#include "universal/sys_services.h"

#include <string>
#include <vector>

namespace
{
TestClient *fuzz_client;
int32_t fuzz_challenge;
int fuzz_challengeTime = -1000000;

void Prepare()
{
    FuzzServer &server = FuzzServer_Get();
    if (!fuzz_client)
        fuzz_client = new TestClient(server.MakeClient(1234));
    // A challenge holds for at least 30 seconds.
    const int now = Sys_ElapsedMilliseconds();
    if (now - fuzz_challengeTime > 20000)
    {
        FuzzServer_Drain(fuzz_client);
        if (!fuzz_client->GetChallenge(&fuzz_challenge))
            Fuzz_Finding("the server gave no challenge");
        fuzz_challengeTime = now;
    }
}

void Run(const uint8_t *data, size_t size)
{
    Prepare();
    std::string bytes(reinterpret_cast<const char *>(data), size);
    const std::string challenge = std::to_string(fuzz_challenge);
    for (size_t at = bytes.find("@CH@"); at != std::string::npos; at = bytes.find("@CH@", at + challenge.size()))
        bytes.replace(at, 4, challenge);
    FuzzServer_Deliver(fuzz_client->Peer().Address(), reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    FuzzServer_Drain(fuzz_client);
    if (FuzzServer_AnySlotTaken())
    {
        // The next input meets a server without clients again.
        FuzzServer_Get().StartServer();
        fuzz_challengeTime = -1000000;
    }
}

std::string Oob(const std::string &text) { return std::string(4, '\xff') + text; }

std::vector<std::string> Seeds()
{
    return {
        Oob("getstatus"),
        Oob("getinfo xxx"),
        Oob("getchallenge"),
        Oob("connect \"\\protocol\\101\\challenge\\@CH@\\qport\\1234\\name\\Player\\rate\\25000\""),
        Oob("connect \"\\protocol\\101\\challenge\\@CH@\\qport\\77\\name\\^1Long name with spaces\\cg_predictItems\\1\""),
        Oob("rcon secret status"),
        Oob("stats " + std::string(32, '\x01')),
        Oob("v " + std::string(40, '\x02')),
        Oob("XX"),
        Oob("disconnect"),
        Oob("ipAuthorize 1 accept KEY 0"),
    };
}
}  // namespace

FUZZ_TARGET(server_connectionless, Run, Seeds);
