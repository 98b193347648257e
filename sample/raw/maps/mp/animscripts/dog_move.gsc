// The dog behaviour "dog_move": the sample has no dogs.
main()
{
}
