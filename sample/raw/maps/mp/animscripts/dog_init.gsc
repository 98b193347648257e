// The dog behaviour "dog_init": the sample has no dogs.
main()
{
}
