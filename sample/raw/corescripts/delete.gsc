// Removes the entities that only the map editor needs: the sample has none.
main()
{
}
