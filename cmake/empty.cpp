// Keeps otherwise empty libraries buildable.
