// Removes the entity it runs on: the game starts it on an entity that the
// script side is to delete (a trigger that fires once, an actor the "ai"
// command deletes).
main()
{
    self delete();
}
