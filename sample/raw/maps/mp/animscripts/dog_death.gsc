// The dog behaviour "dog_death": the sample has no dogs.
main()
{
}
