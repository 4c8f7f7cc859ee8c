import type { Namespace } from './types';

// Contribution limits and the OIPE provider fee.
export const retirement = {
  limitUsageUnknown: {
    en: 'Some deposits have no PLN exchange rate. Limit usage is unknown.',
    pl: 'Niektóre wpłaty nie mają kursu PLN. Wykorzystanie limitu jest nieznane.',
    de: 'Für einige Einzahlungen fehlt ein PLN-Wechselkurs. Die Ausschöpfung des Limits ist unbekannt.',
    fr: 'Certains versements n’ont pas de taux de change en PLN. L’utilisation du plafond est inconnue.',
  },
  noPublishedLimit: {
    en: 'No published limit for this year.',
    pl: 'Brak opublikowanego limitu na ten rok.',
    de: 'Für dieses Jahr ist kein Limit veröffentlicht.',
    fr: 'Aucun plafond publié pour cette année.',
  },
  'oipeFee.label': {
    en: 'Annual provider fee incl. VAT (%)',
    pl: 'Roczna opłata dostawcy z VAT (%)',
    de: 'Jährliche Anbietergebühr inkl. MwSt. (%)',
    fr: 'Frais annuels du prestataire TTC (%)',
  },
  'oipeFee.help': {
    en: 'Enter the rate from your agreement. It reduces future projections monthly. Record actual deductions as Cost transactions. Exclude ETF costs already reflected in prices.',
    pl: 'Wpisz stawkę z umowy. Co miesiąc obniża ona przyszłe prognozy. Faktycznie pobrane opłaty zapisuj jako transakcje kosztowe. Pomiń koszty ETF już odzwierciedlone w cenach.',
    de: 'Geben Sie den Satz aus Ihrem Vertrag ein. Er mindert künftige Prognosen monatlich. Erfassen Sie tatsächliche Abzüge als Kosten-Transaktionen. Lassen Sie ETF-Kosten weg, die bereits in den Kursen enthalten sind.',
    fr: 'Saisissez le taux figurant dans votre contrat. Il réduit chaque mois les projections futures. Enregistrez les prélèvements réels comme transactions de frais. Excluez les frais d’ETF déjà reflétés dans les cours.',
  },
  'oipeFee.helpLink': {
    en: 'How OIPE fees work',
    pl: 'Jak działają opłaty OIPE',
    de: 'So funktionieren OIPE-Gebühren',
    fr: 'Fonctionnement des frais OIPE',
  },
  'oipeFee.includedInReturn': {
    en: 'My assumed return already includes this provider fee',
    pl: 'Zakładana stopa zwrotu już uwzględnia tę opłatę dostawcy',
    de: 'Meine angenommene Rendite enthält diese Anbietergebühr bereits',
    fr: 'Mon rendement supposé inclut déjà ces frais du prestataire',
  },
  'oipeFee.missing': {
    en: 'OIPE fee is not configured. The projection omits this cost until a rate is entered. Enter 0 only for an actual fee waiver.',
    pl: 'Opłata OIPE nie jest skonfigurowana. Prognoza pomija ten koszt, dopóki nie wpiszesz stawki. Wpisz 0 tylko przy faktycznym zwolnieniu z opłaty.',
    de: 'Die OIPE-Gebühr ist nicht eingerichtet. Die Prognose lässt diese Kosten aus, bis ein Satz eingegeben ist. Geben Sie 0 nur bei einem tatsächlichen Gebührenverzicht ein.',
    fr: 'Les frais OIPE ne sont pas configurés. La projection ignore ce coût tant qu’aucun taux n’est saisi. Saisissez 0 uniquement en cas d’exonération réelle.',
  },
} as const satisfies Namespace;
