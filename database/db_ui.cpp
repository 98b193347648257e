// Zone readers and mark walks of fonts, menu lists and menus.  The server
// draws no interface; these records are read so that the zones stay in step
// and the materials and sound alias lists they name are registered.
#include "database/db_local.h"

namespace
{
// Item types whose typeData is a 32-byte block copied as stored.
bool DB_MenuTypeDataIsPlain(int32_t type)
{
    switch (type)
    {
    case 0:
    case 4:
    case 9:
    case 10:
    case 11:
    case 14:
    case 16:
    case 17:
    case 18:
        return true;
    // Types 6, 12 and 13 hold pointers and get branches of their own in DB_LoadMenuItemTypeData.
    // For the remaining types that function reads nothing.
    default:
        return false;
    }
}

// The item type decides through which member typeData is read, so the loader and DB_MarkMenuTree
// must use the same values.
constexpr int32_t MENU_ITEM_TYPE_MATERIALS = 6;
constexpr int32_t MENU_ITEM_TYPE_STRINGS = 12;
constexpr int32_t MENU_ITEM_TYPE_TEXT = 13;

void DB_LoadFontRecord(void *record)
{
    auto *font = static_cast<Font *>(record);
    DB_StreamPushBlock(XFILE_BLOCK_VIRTUAL);
    DB_StreamLoadString(&font->name);
    DB_StreamLoadAsset(ASSET_TYPE_MATERIAL, &font->material);
    DB_StreamLoadAsset(ASSET_TYPE_MATERIAL, &font->secondMaterial);
    // The glyphs may be stored here or be an offset to ones stored before. The result is not
    // needed, because nothing inside a glyph is followed.
    DB_StreamLoadArrayOrOffset(DB_PointerField(&font->glyphs), 3, font->glyphCount, sizeof(FontGlyph));
    DB_StreamPopBlock();
}

void DB_LoadMenuListRecord(void *record)
{
    auto *list = static_cast<MenuList *>(record);
    DB_StreamPushBlock(XFILE_BLOCK_VIRTUAL);
    DB_StreamLoadString(&list->name);
    // The whole array of menu references is read first, and then each menu is loaded into its
    // slot. A null array skips the loop whatever menuCount says.
    auto *menus =
        static_cast<Menu **>(DB_StreamLoadArray(DB_PointerField(&list->menus), 3, list->menuCount, sizeof(Menu *)));
    for (int32_t i = 0; menus && i < list->menuCount; i++)
        DB_StreamLoadAsset(ASSET_TYPE_MENU, &menus[i]);
    DB_StreamPopBlock();
}

// Menus and menu items both begin with a window, and both load its references before their own.
void DB_LoadMenuWindow(MenuWindow *window)
{
    DB_StreamLoadString(&window->name);
    DB_StreamLoadString(&window->group);
    DB_StreamLoadAsset(ASSET_TYPE_MATERIAL, &window->background);
}

// A chain of handlers, walked without recursion: each handler's action is
// loaded before the next handler is read.
void DB_LoadMenuKeyHandlers(MenuKeyHandler **field)
{
    // Taking the address of the pointer lets the head of the chain and each next field be loaded
    // in the same way. A null next ends the loop.
    auto *handler =
        static_cast<MenuKeyHandler *>(DB_StreamLoadArray(DB_PointerField(field), 3, 1, sizeof(MenuKeyHandler)));
    while (handler)
    {
        DB_StreamLoadString(&handler->action);
        handler = static_cast<MenuKeyHandler *>(
            DB_StreamLoadArray(DB_PointerField(&handler->next), 3, 1, sizeof(MenuKeyHandler)));
    }
}

void DB_LoadMenuExpression(MenuExpression *expression)
{
    // An expression is stored in three levels: the array of entry pointers, then entry by entry
    // the record, followed at once by its string if it has one.
    auto *entries = static_cast<MenuExpressionEntry **>(DB_StreamLoadArray(
        DB_PointerField(&expression->entries), 3, expression->numEntries, sizeof(MenuExpressionEntry *)));
    for (int32_t i = 0; entries && i < expression->numEntries; i++)
    {
        auto *entry = static_cast<MenuExpressionEntry *>(
            DB_StreamLoadArray(DB_PointerField(&entries[i]), 3, 1, sizeof(MenuExpressionEntry)));
        // The value is a pointer only in a string operand. In other entries it must stay as
        // stored, since loading it as a string would take a plain value for a reference.
        if (entry && entry->type != MENU_EXPRESSION_OPERATOR && entry->dataType == MENU_OPERAND_STRING)
            DB_StreamLoadString(&entry->value.string);
    }
}

void DB_LoadMenuItemTypeData(MenuItem *item)
{
    // All the block cases below load through this one pointer field, and the type alone tells what
    // the block is.
    void **field = &item->typeData.data;
    if (DB_MenuTypeDataIsPlain(item->type))
    {
        DB_StreamLoadArray(field, 3, 1, MENU_TYPE_DATA_SIZE);
    }
    else if (item->type == MENU_ITEM_TYPE_MATERIALS)
    {
        // The block comes first and the references inside it after: the text, then the materials
        // in array order. A null block has nothing to follow.
        if (auto *data = static_cast<MenuItemMaterials *>(DB_StreamLoadArray(field, 3, 1, sizeof(MenuItemMaterials))))
        {
            DB_StreamLoadString(&data->text);
            for (Material *&material : data->materials)
                DB_StreamLoadAsset(ASSET_TYPE_MATERIAL, &material);
        }
    }
    else if (item->type == MENU_ITEM_TYPE_STRINGS)
    {
        if (auto *data = static_cast<MenuItemStrings *>(DB_StreamLoadArray(field, 3, 1, sizeof(MenuItemStrings))))
        {
            for (const char *&text : data->strings)
                DB_StreamLoadString(&text);
        }
    }
    else if (item->type == MENU_ITEM_TYPE_TEXT)
    {
        // For this type the field is itself the string pointer, with no block in between.
        DB_StreamLoadString(&item->typeData.text);
    }
}

// Loads an item's references in the order they are stored, which is why the type data comes
// between the sound and the expressions. Moving a call would make the later ones read the wrong
// bytes.
void DB_LoadMenuItem(MenuItem *item)
{
    DB_LoadMenuWindow(&item->window);
    DB_StreamLoadString(&item->text);
    for (const char *&text : item->strings)
        DB_StreamLoadString(&text);
    DB_LoadMenuKeyHandlers(&item->keyHandlers);
    DB_StreamLoadString(&item->secondText);
    DB_StreamLoadAsset(ASSET_TYPE_SOUND, &item->sound);
    DB_LoadMenuItemTypeData(item);
    for (MenuExpression &expression : item->expressions)
        DB_LoadMenuExpression(&expression);
}

void DB_LoadMenuRecord(void *record)
{
    auto *menu = static_cast<Menu *>(record);
    DB_StreamPushBlock(XFILE_BLOCK_VIRTUAL);
    DB_LoadMenuWindow(&menu->window);
    DB_StreamLoadString(&menu->headText);
    for (const char *&text : menu->texts)
        DB_StreamLoadString(&text);
    DB_LoadMenuKeyHandlers(&menu->keyHandlers);
    DB_LoadMenuExpression(&menu->expression);
    // Both texts come before both expressions; they are not stored as text and expression pairs.
    DB_StreamLoadString(&menu->moreTexts[0]);
    DB_StreamLoadString(&menu->moreTexts[1]);
    DB_LoadMenuExpression(&menu->moreExpressions[0]);
    DB_LoadMenuExpression(&menu->moreExpressions[1]);
    auto *items = static_cast<MenuItem **>(
        DB_StreamLoadArray(DB_PointerField(&menu->items), 3, menu->itemCount, sizeof(MenuItem *)));
    // Each item is loaded whole, with its key handlers and expressions, before the next item
    // record is read. Null slots are skipped.
    for (int32_t i = 0; items && i < menu->itemCount; i++)
    {
        if (auto *item =
                static_cast<MenuItem *>(DB_StreamLoadArray(DB_PointerField(&items[i]), 3, 1, sizeof(MenuItem))))
            DB_LoadMenuItem(item);
    }
    DB_StreamPopBlock();
}

// The items point back to the menu record that lookups give.
void DB_SetMenuItemParents(void *header)
{
    // Needs the items array and its slots to hold real pointers already. Both a menu without items
    // and a null slot are allowed.
    auto *menu = static_cast<Menu *>(header);
    for (int32_t i = 0; menu->items && i < menu->itemCount; i++)
    {
        if (menu->items[i])
            menu->items[i]->parent = menu;
    }
}

void DB_MarkMenuWindow(const MenuWindow &window) { DB_MarkAssetTree(ASSET_TYPE_MATERIAL, window.background); }
}  // namespace

void DB_ReadFontRoot(bool atStart, XAssetHeader *field)
{
    DB_StreamReadAssetRoot(ASSET_TYPE_FONT, atStart, field, DB_LoadFontRecord);
}

void DB_ReadMenuListRoot(bool atStart, XAssetHeader *field)
{
    DB_StreamReadAssetRoot(ASSET_TYPE_MENUFILE, atStart, field, DB_LoadMenuListRecord);
}

void DB_ReadMenuRoot(bool atStart, XAssetHeader *field)
{
    // Menus need a step beyond the record reader, so the function that sets the parent pointers is
    // handed over as well.
    DB_StreamReadAssetRootAs(ASSET_TYPE_MENU, ASSET_TYPE_MENU, atStart, field, DB_LoadMenuRecord,
                             DB_SetMenuItemParents);
}

// --- Mark walks ---------------------------------------------------------------------------------

void DB_MarkFontTree(const Font *font)
{
    DB_MarkXAssetInUse(ASSET_TYPE_FONT, font);
    DB_MarkAssetTree(ASSET_TYPE_MATERIAL, font->material);
    DB_MarkAssetTree(ASSET_TYPE_MATERIAL, font->secondMaterial);
}

void DB_MarkMenuListTree(const MenuList *list)
{
    DB_MarkXAssetInUse(ASSET_TYPE_MENUFILE, list);
    // Tests the array as well as the count, as the loader does, because menuCount may be set while
    // menus is null.
    for (int32_t i = 0; list->menus && i < list->menuCount; i++)
        DB_MarkAssetTree(ASSET_TYPE_MENU, list->menus[i]);
}

void DB_MarkMenuTree(const Menu *menu)
{
    // Marks the menu itself, then the assets its loader took in: the window backgrounds of the
    // menu and its items, the item sounds and the item materials. Strings and expressions refer to
    // no assets.
    DB_MarkXAssetInUse(ASSET_TYPE_MENU, menu);
    DB_MarkMenuWindow(menu->window);
    for (int32_t i = 0; menu->items && i < menu->itemCount; i++)
    {
        const MenuItem *item = menu->items[i];
        if (!item)
            continue;
        DB_MarkMenuWindow(item->window);
        DB_MarkSoundTree(item->sound);
        // The type must be tested before the pointer is used, since for other item types typeData
        // holds a string or another block, and reading that as materials would follow wrong
        // pointers.
        if (item->type == MENU_ITEM_TYPE_MATERIALS && item->typeData.materials)
        {
            for (const Material *material : item->typeData.materials->materials)
                DB_MarkAssetTree(ASSET_TYPE_MATERIAL, material);
        }
    }
}
