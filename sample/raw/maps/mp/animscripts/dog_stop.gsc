// The dog behaviour "dog_stop": the sample has no dogs.
main()
{
}
