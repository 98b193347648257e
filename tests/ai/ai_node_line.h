// Path node storage for the AI tests: empty storage installed as the level's
// path data, nodes added one by one, and the line of nine nodes most actor
// tests walk along.
#pragma once

#include "ai/ai_local.h"

#include <cstdint>
#include <vector>

// Zeroed room for every node, installed as the level's path data with no
// network.
inline void TestNodes_Reset(std::vector<pathnode> &nodes, std::vector<PathNodeSummary> &summaries)
{
    nodes.assign(PATH_MAX_NODES, pathnode{});
    summaries.assign(PATH_MAX_NODES, PathNodeSummary{});
    g_pathData = PathData{};
    g_pathData.nodes = nodes.data();
    g_pathData.summaries = summaries.data();
    Path_ForgetNetwork();
}

// Appends a node of the type at the point to the storage (the path data's
// node count and the script nodes grow by one).
inline pathnode &TestNodes_Add(std::vector<pathnode> &nodes, std::vector<PathNodeSummary> &summaries, float x, float y,
                               float z, int type)
{
    pathnode &node = nodes[g_pathData.nodeCount];
    node = pathnode{};
    node.type = type;
    node.origin[0] = x;
    node.origin[1] = y;
    node.origin[2] = z;
    node.overlapNodes[0] = node.overlapNodes[1] = -1;
    PathNodeSummary &summary = summaries[g_pathData.nodeCount];
    summary.origin[0] = x;
    summary.origin[1] = y;
    summary.origin[2] = z;
    summary.typeBits = 1u << type;
    g_pathData.nodeCount++;
    g_scriptNodeCount = g_pathData.nodeCount;
    return node;
}

constexpr int TEST_LINE_NODES = 9;
inline float TestNodes_LineX(int i) { return -200.0f + 50.0f * static_cast<float>(i); }

// Nodes 50 apart along +x from -200 to 200 in the storage, each linked to its
// neighbours and every node seeing every other.
inline void TestNodes_Line(std::vector<pathnode> &nodes, std::vector<PathNodeSummary> &summaries)
{
    const int count = TEST_LINE_NODES;
    std::vector<PathLink> links;
    for (int i = 0; i < count; i++)
    {
        pathnode &node = nodes[i];
        node.type = NODE_PATHNODE;
        node.origin[0] = TestNodes_LineX(i);
        node.overlapNodes[0] = node.overlapNodes[1] = -1;
        summaries[i].origin[0] = node.origin[0];
        summaries[i].typeBits = 1u << NODE_PATHNODE;
        for (int j : {i - 1, i + 1})
        {
            if (j < 0 || j >= count)
                continue;
            PathLink link{};
            link.nodeNum = static_cast<uint16_t>(j);
            link.dist = 50.0f;
            links.push_back(link);
            node.totalLinkCount++;
        }
    }
    g_pathData.nodeCount = count;
    g_scriptNodeCount = count;
    std::vector<uint8_t> vis(Path_VisBytes(count) + 1, 0xff);
    Path_InstallNetwork(links.data(), static_cast<uint32_t>(links.size()), vis.data(), Path_VisBytes(count));
    for (int i = 0; i < count; i++)
        nodes[i].usableLinkCount = static_cast<int16_t>(nodes[i].totalLinkCount);
}
