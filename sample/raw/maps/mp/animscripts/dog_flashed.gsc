// The dog behaviour "dog_flashed": the sample has no dogs.
main()
{
}
