// Config strings and the clients' user information.
#include "server/sv_local.h"

#include "universal/com_error.h"
#include "universal/com_string.h"
#include "universal/info_string.h"

// Least form: no config-string table is kept, so nothing is stored or sent.
void SV_SetConfigstring(int, const char *) {}

void SV_SetConfigValueForKey(int, int, const char *, const char *) {}

void SV_GetUserinfo(int clientNum, char *buffer, int size)
{
    if (size < 1)
        Com_RaiseError(ERR_DROP, "\x15" "SV_GetUserinfo: bufferSize == %i", size);
    if (clientNum < 0 || clientNum >= SV_MaxClients())
        Com_RaiseError(ERR_DROP, "\x15" "SV_GetUserinfo: bad index %i\n", clientNum);
    I_CopyBounded(buffer, svs.clients[clientNum].userinfo, size);
}

void SV_SetUserinfo(int clientNum, const char *text)
{
    if (clientNum < 0 || clientNum >= SV_MaxClients())
        Com_RaiseError(ERR_DROP, "\x15" "SV_SetUserinfo: bad index %i\n", clientNum);
    ServerClient *client = &svs.clients[clientNum];
    I_CopyBounded(client->userinfo, text ? text : "", sizeof(client->userinfo));
    SV_CleanClientName(Info_ValueForKey(client->userinfo, "name"), client->name, sizeof(client->name));
}
