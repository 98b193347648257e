// The dog behaviour "dog_combat": the sample has no dogs.
main()
{
}
