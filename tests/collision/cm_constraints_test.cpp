// The map's attach constraints counted by label: only rope records count,
// in order, and a label that no rope has gives -1.
#include "collision/collision.h"
#include "database/db_records.h"

#include <gtest/gtest.h>

namespace
{
TEST(AttachConstraintOrdinal, CountsTheRopeRecordsInOrder)
{
    PhysConstraint records[5]{};
    const int types[5] = {PHYS_CONSTRAINT_ROPE, 3, PHYS_CONSTRAINT_ROPE, PHYS_CONSTRAINT_ROPE, 1};
    const uint16_t labels[5] = {10, 20, 30, 30, 40};
    for (int i = 0; i < 5; i++)
    {
        records[i].type = types[i];
        records[i].label = labels[i];
    }
    PhysConstraint *const savedConstraints = cm.constraints;
    const int32_t savedCount = cm.numConstraints;
    cm.constraints = records;
    cm.numConstraints = 5;
    const struct
    {
        int value;
        int ordinal;
    } rows[] = {{10, 0}, {30, 1}, {20, -1}, {40, -1}, {99, -1}};
    for (const auto &row : rows)
        EXPECT_EQ(CM_AttachConstraintOrdinal(row.value), row.ordinal) << row.value;
    // Only the records the map holds count.
    cm.numConstraints = 2;
    EXPECT_EQ(CM_AttachConstraintOrdinal(30), -1);
    cm.constraints = nullptr;
    cm.numConstraints = 0;
    EXPECT_EQ(CM_AttachConstraintOrdinal(10), -1);
    cm.constraints = savedConstraints;
    cm.numConstraints = savedCount;
}
}  // namespace
