// File downloads: a client that lacks an archive the server uses asks for it
// with client commands, and the server streams it inside the client's normal
// messages in blocks of up to 2,048 bytes with a window of eight blocks, or
// sends the client to a web address.
//
// Only the archives the server offers its clients (the referenced-archive
// list it publishes) can be fetched: any other name, and in particular a
// configuration file or a path that climbs out of the game folders, is
// answered as a file the server does not have.
#include "server/sv_local.h"

#include "universal/cmd.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/dvar.h"

#include <cstdlib>
#include <cstring>

namespace
{
constexpr int SVC_DOWNLOAD = 9;
constexpr int DOWNLOAD_BLOCK_SIZE = 2048;
constexpr int DOWNLOAD_RETRANSMIT_MS = 1000;
constexpr const char *ARCHIVE_EXTENSION = ".zqd";
constexpr int ARCHIVE_EXTENSION_LENGTH = 4;

void SV_CloseDownloadFile(ServerClient *client)
{
    if (client->downloadFile)
        FS_CloseHandle(client->downloadFile);
    client->downloadFile = 0;
}

// The download ends for the client: nothing more is sent.
void SV_AbandonDownload(ServerClient *client)
{
    client->downloadRequested = 0;
    SV_CloseDownloadFile(client);
    client->downloadName[0] = 0;
}

void SV_SendDownloadError(ServerClient *client, MsgBuffer *msg, const char *text)
{
    MSG_WriteUInt8(msg, SVC_DOWNLOAD);
    MSG_WriteInt32(msg, 0);
    MSG_WriteInt32(msg, -1);
    MSG_WriteString(msg, text);
    SV_AbandonDownload(client);
}

// Percent-encodes every byte of name but letters, digits, "-_.~" and the
// folder separator '/', so that the name cannot change what the address
// means (a query, a fragment, another host).
void SV_AppendEncodedName(char *out, int size, const char *name)
{
    static const char hex[] = "0123456789ABCDEF";
    int used = static_cast<int>(std::strlen(out));
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(name); *c; c++)
    {
        const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                           *c == '-' || *c == '_' || *c == '.' || *c == '~' || *c == '/';
        const int needed = plain ? 1 : 3;
        if (used + needed >= size)
            break;
        if (plain)
        {
            out[used++] = static_cast<char>(*c);
        }
        else
        {
            out[used++] = '%';
            out[used++] = hex[*c >> 4];
            out[used++] = hex[*c & 15];
        }
    }
    out[used] = 0;
}

void SV_SendDownloadRedirect(ServerClient *client, MsgBuffer *msg)
{
    Com_FormatBuffer(client->downloadRedirectUrl, sizeof(client->downloadRedirectUrl), "%s/",
                     Dvar_GetString(sv_wwwBaseURL));
    SV_AppendEncodedName(client->downloadRedirectUrl, sizeof(client->downloadRedirectUrl), client->downloadName);
    Com_PrintToChannel(CON_CHANNEL_SERVER, "Redirecting client '%s' to %s\n", client->name,
                       client->downloadRedirectUrl);
    client->wwwRedirected = 1;
    MSG_WriteUInt8(msg, SVC_DOWNLOAD);
    MSG_WriteInt32(msg, -1);
    MSG_WriteString(msg, client->downloadRedirectUrl);
    MSG_WriteInt32(msg, client->downloadSize);
    MSG_WriteInt32(msg, Dvar_GetBool(sv_wwwDlDisconnected) ? 1 : 0);
    SV_AbandonDownload(client);
}

// Opens the file asked for; false when an error block or a redirect was
// sent instead (the download is then over).
bool SV_BeginDownload(ServerClient *client, MsgBuffer *msg)
{
    const int clientNum = SV_ClientNum(client);
    const char *name = client->downloadName;
    if (!Dvar_GetBool(sv_allowDownload))
    {
        Com_PrintToChannel(CON_CHANNEL_SERVER, "clientDownload: %d : \"%s\" download disabled", clientNum, name);
        SV_SendDownloadError(client, msg,
                             Com_FormatTemp(Dvar_GetBool(sv_pure) ? "EXE_AUTODL_SERVERDISABLED_PURE\025%s"
                                                                  : "EXE_AUTODL_SERVERDISABLED\025%s",
                                            name));
        return false;
    }

    char baseName[sizeof(client->downloadName)];
    I_CopyBounded(baseName, name, sizeof(baseName));
    const int length = static_cast<int>(std::strlen(baseName));
    if (length > ARCHIVE_EXTENSION_LENGTH &&
        !I_CompareCaseless(baseName + length - ARCHIVE_EXTENSION_LENGTH, ARCHIVE_EXTENSION))
        baseName[length - ARCHIVE_EXTENSION_LENGTH] = 0;
    if (FS_IsBaseArchiveName(baseName, "main"))
    {
        Com_PrintToChannel(CON_CHANNEL_SERVER, "clientDownload: %d : \"%s\" cannot download ZQ zqd files\n", clientNum,
                           name);
        SV_SendDownloadError(client, msg, Com_FormatTemp("EXE_CANTAUTODLGAMEPAK\025%s", name));
        return false;
    }
    if (!SV_IsDownloadableName(name))
    {
        Com_PrintToChannel(CON_CHANNEL_SERVER, "clientDownload: %d : \"%s\" is not an archive this server offers\n",
                           clientNum, name);
        SV_SendDownloadError(client, msg, Com_FormatTemp("EXE_AUTODL_FILENOTONSERVER\025%s", name));
        return false;
    }

    Com_PrintToChannel(CON_CHANNEL_SERVER, "clientDownload: %d : beginning \"%s\"\n", clientNum, name);
    client->downloadSize = FS_SV_FOpenFileRead(name, &client->downloadFile);
    if (client->downloadSize <= 0)
    {
        Com_PrintToChannel(CON_CHANNEL_SERVER, "clientDownload: %d : \"%s\" file not found on server\n", clientNum,
                           name);
        SV_SendDownloadError(client, msg, Com_FormatTemp("EXE_AUTODL_FILENOTONSERVER\025%s", name));
        return false;
    }

    if (Dvar_GetBool(sv_wwwDownload) && client->wwwAccepted)
    {
        if (!client->wwwFailed)
        {
            SV_SendDownloadRedirect(client, msg);
            return false;
        }
        client->wwwFailed = 0;  // the web failed this client once: stream it
    }

    client->wwwRedirected = 0;
    client->downloadSendBlock = 0;
    client->downloadSentBlocks = 0;
    client->downloadAckBlock = 0;
    client->downloadReadBlock = 0;
    client->downloadBytesRead = 0;
    client->downloadEndQueued = 0;
    return true;
}

void SV_ReadDownloadAhead(ServerClient *client)
{
    while (client->downloadReadBlock - client->downloadAckBlock < DOWNLOAD_WINDOW &&
           client->downloadBytesRead != client->downloadSize)
    {
        const int slot = client->downloadReadBlock % DOWNLOAD_WINDOW;
        if (!client->downloadBlockData[slot])
            client->downloadBlockData[slot] = static_cast<uint8_t *>(Z_Malloc(DOWNLOAD_BLOCK_SIZE));
        int wanted = client->downloadSize - client->downloadBytesRead;
        if (wanted > DOWNLOAD_BLOCK_SIZE)
            wanted = DOWNLOAD_BLOCK_SIZE;
        const int count = FS_Read(client->downloadBlockData[slot], wanted, client->downloadFile);
        if (count < 0)
        {
            client->downloadBytesRead = client->downloadSize;  // the file ends here
            break;
        }
        client->downloadBlockLength[slot] = count;
        client->downloadBytesRead += count;
        client->downloadReadBlock++;
        if (count == 0)
        {
            // The file is shorter than it was: a block of length 0 ends it.
            client->downloadBytesRead = client->downloadSize;
            client->downloadEndQueued = 1;
            break;
        }
    }

    if (client->downloadBytesRead == client->downloadSize && !client->downloadEndQueued &&
        client->downloadReadBlock - client->downloadAckBlock < DOWNLOAD_WINDOW)
    {
        client->downloadBlockLength[client->downloadReadBlock % DOWNLOAD_WINDOW] = 0;
        client->downloadReadBlock++;
        client->downloadEndQueued = 1;
    }
}

int SV_DownloadBlocksPerMessage(const ServerClient *client)
{
    // The rate the snapshots obey (capped by sv_maxRate, never below 1) also
    // sets how many blocks fit in one snapshot interval.
    const int rate = SV_EffectiveRate(client);
    const int blocks = (rate * client->snapshotMsec / 1000 + DOWNLOAD_BLOCK_SIZE) / DOWNLOAD_BLOCK_SIZE;
    return blocks < 1 ? 1 : blocks;
}

void SV_WriteDownloadBlock(ServerClient *client, MsgBuffer *msg, int block)
{
    const int slot = block % DOWNLOAD_WINDOW;
    const int length = client->downloadBlockLength[slot];
    MSG_WriteUInt8(msg, SVC_DOWNLOAD);
    MSG_WriteInt32(msg, block);
    if (block == 0)
        MSG_WriteInt32(msg, client->downloadSize);
    MSG_WriteInt16(msg, length);
    if (length)
        MSG_WriteBlock(msg, client->downloadBlockData[slot], length);
}

// Argument 1 as a block number; false (the client is dropped) when it is
// not a number.
bool SV_BlockArgument(int *block)
{
    const char *text = Cmd_ServerArgument(1);
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!text[0] || *end || value < 0 || value > 0x7FFFFFFF)
        return false;
    *block = static_cast<int>(value);
    return true;
}

void SV_DropUnexpectedWww(ServerClient *client, const char *word)
{
    Com_PrintToChannel(CON_CHANNEL_SERVER, "SV_WWWDownload: unexpected wwwdl '%s' for client '%s'\n", word,
                       client->name);
    SV_DisconnectClient(client, "Unexpected www download message.", true);
}

void SV_EndWwwDownload(ServerClient *client)
{
    SV_AbandonDownload(client);
    client->wwwAcked = 0;
    client->wwwRedirected = 0;
}

void SV_FallBackToStreaming(ServerClient *client)
{
    SV_EndWwwDownload(client);
    client->wwwFailed = 1;
    SV_SendClientGameState(client);
}
}  // namespace

bool SV_IsDownloadableName(const char *name)
{
    const int length = static_cast<int>(std::strlen(name));
    if (length <= ARCHIVE_EXTENSION_LENGTH || name[0] == '/' || std::strstr(name, "..") || std::strchr(name, '\\') ||
        std::strchr(name, ':'))
        return false;
    if (I_CompareCaseless(name + length - ARCHIVE_EXTENSION_LENGTH, ARCHIVE_EXTENSION))
        return false;
    const int baseLength = length - ARCHIVE_EXTENSION_LENGTH;

    const char *sums = nullptr;
    const char *names = nullptr;
    FS_ReferencedArchiveLists(&sums, &names);
    const char *word;
    int wordLength;
    while (SV_NextListWord(&names, &word, &wordLength))
    {
        if (wordLength == baseLength && !I_CompareCaselessN(word, name, baseLength))
            return true;
    }
    return false;
}

void SV_EndDownload(ServerClient *client)
{
    SV_CloseDownloadFile(client);
    client->downloadName[0] = 0;
    for (uint8_t *&block : client->downloadBlockData)
    {
        if (block)
            Z_FreeBlock(block);
        block = nullptr;
    }
}

void SV_AddDownloadBlock(ServerClient *client, MsgBuffer *msg)
{
    if (!client->downloadName[0] || client->wwwAcked)
        return;
    if (!client->downloadFile && !SV_BeginDownload(client, msg))
        return;

    SV_ReadDownloadAhead(client);

    const int blocks = SV_DownloadBlocksPerMessage(client);
    for (int sent = 0; sent < blocks && client->downloadAckBlock != client->downloadReadBlock; sent++)
    {
        if (client->downloadSendBlock == client->downloadReadBlock)
        {
            // Everything read is out: after a second without an
            // acknowledgement the unacknowledged window goes again.
            if (svs.time - client->downloadLastSendTime <= DOWNLOAD_RETRANSMIT_MS)
                break;
            client->downloadSendBlock = client->downloadAckBlock;
        }
        SV_WriteDownloadBlock(client, msg, client->downloadSendBlock);
        Com_PrintDeveloperToChannel(CON_CHANNEL_SERVER, "clientDownload: %d : writing block %d\n", SV_ClientNum(client),
                                    client->downloadSendBlock);
        client->downloadSendBlock++;
        if (client->downloadSentBlocks < client->downloadSendBlock)
            client->downloadSentBlocks = client->downloadSendBlock;
        client->downloadLastSendTime = svs.time;
    }
}

void SV_ClientDownload_f(ServerClient *client)
{
    SV_EndDownload(client);
    client->downloadRequested = 1;
    I_CopyBounded(client->downloadName, Cmd_ServerArgument(1), sizeof(client->downloadName));
}

void SV_ClientNextDl_f(ServerClient *client)
{
    if (!client->downloadName[0])
        return;  // nothing runs: a late acknowledgement of a finished download
    int block = 0;
    // Only the block due next, and only one that has been in a message, can
    // be acknowledged: blocks read ahead but never sent cannot complete the
    // file.  A window sent again still counts what went out before it.
    if (!SV_BlockArgument(&block) || block != client->downloadAckBlock || block >= client->downloadSentBlocks)
    {
        SV_DisconnectClient(client, "broken download", true);
        return;
    }
    const int clientNum = SV_ClientNum(client);
    Com_PrintDeveloperToChannel(CON_CHANNEL_DONTFILTER, "clientDownload: %d : client acknowledge of block %d\n",
                                clientNum, block);
    if (client->downloadBlockLength[block % DOWNLOAD_WINDOW])
    {
        client->downloadLastSendTime = svs.time;
        client->downloadAckBlock++;
        return;
    }
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "clientDownload: %d : file \"%s\" completed\n", clientNum,
                       client->downloadName);
    SV_EndDownload(client);
}

void SV_ClientStopDl_f(ServerClient *client)
{
    if (client->downloadName[0])
        Com_PrintDeveloperToChannel(CON_CHANNEL_DONTFILTER, "clientDownload: %d : file \"%s\" aborted\n",
                                    SV_ClientNum(client), client->downloadName);
    SV_EndDownload(client);
    client->downloadRequested = 0;
}

void SV_ClientDoneDl_f(ServerClient *client)
{
    Com_PrintDeveloperToChannel(CON_CHANNEL_DONTFILTER, "clientDownload: %s Done\n", client->name);
    client->downloadRequested = 0;
    SV_EndDownload(client);
    SV_ResendClientGameState(client);
}

void SV_ClientRetransDl_f(ServerClient *client)
{
    int block = 0;
    if (SV_BlockArgument(&block) && block == client->downloadAckBlock)
        client->downloadSendBlock = block;
}

void SV_WWWDownload(ServerClient *client)
{
    const char *word = Cmd_ServerArgument(1);
    if (!client->wwwRedirected)
    {
        SV_DropUnexpectedWww(client, word);
        return;
    }
    if (!I_CompareCaseless(word, "ack"))
    {
        if (client->wwwAcked)
            Com_PrintToChannel(CON_CHANNEL_SERVER, "WARNING: dupe wwwdl ack from client '%s'\n", client->name);
        client->wwwAcked = 1;
        return;
    }
    if (!I_CompareCaseless(word, "bbl8r"))
    {
        SV_DisconnectClient(client, "Client dropped to download files.", true);
        return;
    }
    if (!client->wwwAcked)
    {
        SV_DropUnexpectedWww(client, word);
        return;
    }
    if (!I_CompareCaseless(word, "done"))
    {
        SV_EndWwwDownload(client);
        return;
    }
    // The redirect ended the server's side of the download, so the file is
    // named by the address the client was sent to.
    if (!I_CompareCaseless(word, "fail"))
    {
        Com_PrintToChannel(
            CON_CHANNEL_SERVER,
            "Client '%s' reported that the http download of '%s' failed, falling back to a server download\n",
            client->name, client->downloadRedirectUrl);
        SV_FallBackToStreaming(client);
        return;
    }
    if (!I_CompareCaseless(word, "chkfail"))
    {
        Com_PrintToChannel(CON_CHANNEL_SERVER,
                           "WARNING: client '%s' reports that the redirect download for '%s' had wrong checksum.\n",
                           client->name, client->downloadRedirectUrl);
        Com_PrintToChannel(CON_CHANNEL_SERVER, "         you should check your download redirect configuration.\n");
        SV_FallBackToStreaming(client);
        return;
    }
    Com_PrintToChannel(CON_CHANNEL_SERVER, "SV_WWWDownload: unknown wwwdl subcommand '%s' for client '%s'\n", word,
                       client->name);
    SV_DisconnectClient(client, "Unexpected www download message.", true);
}
