// Network transport: addresses and the UDP socket, connectionless packets and
// the loopback queues, bit-stream messages, Huffman coding and the net
// channel.
#pragma once

#include "network/huffman.h"
#include "network/msg.h"
#include "network/net_address.h"
#include "network/net_chan.h"
#include "network/net_oob.h"
