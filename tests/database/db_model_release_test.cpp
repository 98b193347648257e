// Unloading a model asset hands each of its surfaces to the render side's
// release.
#include "tests/database/db_test_support.h"

#include "animation/animation.h"

#include <vector>

TEST(ModelAssetRelease, EachSurfaceOfTheModelIsReleased)
{
    static std::vector<XModelSurface *> released;
    released.clear();
    xmodel_releaseSurface = [](XModelSurface *surface) { released.push_back(surface); };
    XModelSurface surfaces[3] = {};
    XModel model = {};
    model.surfaces = surfaces;
    model.numSurfs = 3;
    db_assetTypes[ASSET_TYPE_XMODEL].release(&model);
    EXPECT_EQ(released, (std::vector<XModelSurface *>{&surfaces[0], &surfaces[1], &surfaces[2]}));
    xmodel_releaseSurface = XModel_ReleaseSurfaceBuffers;
}
