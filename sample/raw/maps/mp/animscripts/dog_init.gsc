// The dog behaviour "dog_init": nothing to prepare on the sample's dog.
main()
{
}
