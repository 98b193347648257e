// The dog behaviour "dog_pain": the sample has no dogs.
main()
{
}
