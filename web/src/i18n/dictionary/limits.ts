import type { Namespace } from './types';

// Contribution limits of IKE, IKZE and OIPE accounts and the OKI asset-value tax panel.
export const limits = {
  loadFailed: { en: "Could not load contributions or limit settings. Refresh and try again.", pl: "Nie udało się wczytać wpłat ani ustawień limitów. Odśwież i spróbuj ponownie.", de: "Einzahlungen oder Limiteinstellungen konnten nicht geladen werden. Aktualisieren Sie und versuchen Sie es erneut.", fr: "Impossible de charger les versements ou les réglages de plafond. Actualisez et réessayez." },
  tryAgain: { en: "Try again", pl: "Spróbuj ponownie", de: "Erneut versuchen", fr: "Réessayer" },
  loading: { en: "Loading…", pl: "Wczytywanie…", de: "Wird geladen…", fr: "Chargement…" },
  ikzeDefaultVariant: { en: "This person’s default IKZE variant", pl: "Domyślny wariant IKZE tej osoby", de: "Standardvariante des IKZE dieser Person", fr: "Variante IKZE par défaut de cette personne" },
  variantDefault: { en: "Not self-employed (e.g. employee)", pl: "Bez działalności gospodarczej (np. pracownik)", de: "Nicht selbstständig (z. B. angestellt)", fr: "Non indépendant (p. ex. salarié)" },
  variantBusiness: { en: "Self-employed", pl: "Prowadzący działalność gospodarczą", de: "Selbstständig", fr: "Indépendant" },
} as const satisfies Namespace;
