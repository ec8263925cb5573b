// Filled by the bot pool work.
