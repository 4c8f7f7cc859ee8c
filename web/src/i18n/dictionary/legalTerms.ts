// The terms of service page ("/terms"): frame texts and the sections in the
// order the page lists them. Merged into the legal namespace.

export const legalTerms = {
  'terms.title': { en: 'Terms and Conditions', pl: 'Regulamin', de: 'Nutzungsbedingungen', fr: 'Conditions d’utilisation' },
  'terms.lead': {
    en: 'The rules for using Brannoway: accounts, financial data, imports, Early Access, support and complaints.',
    pl: 'Zasady korzystania z Brannoway: konta, dane finansowe, importy, wczesny dostęp, wsparcie i reklamacje.',
    de: 'Die Regeln für die Nutzung von Brannoway: Konten, Finanzdaten, Importe, Early Access, Support und Beschwerden.',
    fr: 'Les règles d’utilisation de Brannoway : comptes, données financières, imports, accès anticipé, assistance et réclamations.',
  },
  'terms.effectiveLabel': { en: 'Effective from:', pl: 'Obowiązuje od:', de: 'Gültig ab:', fr: 'En vigueur à partir du :' },
  'terms.nav.privacy': { en: 'Privacy Policy', pl: 'Polityka prywatności', de: 'Datenschutzerklärung', fr: 'Politique de confidentialité' },
  'terms.nav.cookies': { en: 'Cookies', pl: 'Cookies', de: 'Cookies', fr: 'Cookies' },
  'terms.nav.home': { en: 'Back to homepage', pl: 'Powrót na stronę główną', de: 'Zurück zur Startseite', fr: 'Retour à l’accueil' },

  'terms.section.general.title': { en: '1. General provisions', pl: '1. Postanowienia ogólne', de: '1. Allgemeine Bestimmungen', fr: '1. Dispositions générales' },
  'terms.section.general.p1': {
    en: 'These Terms and Conditions set out the rules for using Brannoway (the “Service”): the web application, the desktop application and the related features for tracking investments and planning financial independence.',
    pl: 'Niniejszy Regulamin określa zasady korzystania z Brannoway („Usługa”): aplikacji internetowej, aplikacji na komputer oraz powiązanych funkcji do śledzenia inwestycji i planowania niezależności finansowej.',
    de: 'Diese Nutzungsbedingungen regeln die Nutzung von Brannoway (der „Dienst“): der Webanwendung, der Desktop-Anwendung und der zugehörigen Funktionen zur Verfolgung von Anlagen und zur Planung finanzieller Unabhängigkeit.',
    fr: 'Les présentes Conditions d’utilisation fixent les règles d’utilisation de Brannoway (le « Service ») : l’application web, l’application de bureau et les fonctions associées de suivi des investissements et de planification de l’indépendance financière.',
  },
  'terms.section.general.p3': {
    en: 'By creating an account or using the Service without an account you accept these Terms. The Service is intended for adults who manage their own finances; it is not a brokerage, bank or investment advisory service.',
    pl: 'Zakładając konto lub korzystając z Usługi bez konta, akceptujesz Regulamin. Usługa jest przeznaczona dla pełnoletnich osób zarządzających własnymi finansami; nie jest domem maklerskim, bankiem ani usługą doradztwa inwestycyjnego.',
    de: 'Mit der Erstellung eines Kontos oder der Nutzung des Dienstes ohne Konto akzeptieren Sie diese Bedingungen. Der Dienst richtet sich an Volljährige, die ihre eigenen Finanzen verwalten; er ist weder Broker noch Bank noch Anlageberatung.',
    fr: 'En créant un compte ou en utilisant le Service sans compte, vous acceptez les présentes Conditions. Le Service s’adresse aux adultes qui gèrent leurs propres finances ; ce n’est ni un courtier, ni une banque, ni un service de conseil en investissement.',
  },

  'terms.section.account.title': {
    en: '2. Account and access to the Service',
    pl: '2. Konto i dostęp do Usługi',
    de: '2. Konto und Zugang zum Dienst',
    fr: '2. Compte et accès au Service',
  },
  'terms.section.account.p1': {
    en: 'An account requires a working e-mail address, which you confirm, and a password or sign-in with Google, Microsoft or Apple. Keep your credentials and recovery codes safe and enable two-factor authentication where you can.',
    pl: 'Konto wymaga działającego adresu e-mail, który potwierdzasz, oraz hasła lub logowania przez Google, Microsoft albo Apple. Chroń swoje dane logowania i kody odzyskiwania oraz w miarę możliwości włącz uwierzytelnianie dwuskładnikowe.',
    de: 'Ein Konto erfordert eine funktionierende, von Ihnen bestätigte E-Mail-Adresse sowie ein Passwort oder die Anmeldung über Google, Microsoft oder Apple. Schützen Sie Zugangsdaten und Wiederherstellungscodes und aktivieren Sie nach Möglichkeit die Zwei-Faktor-Authentifizierung.',
    fr: 'Un compte nécessite une adresse e-mail valide, que vous confirmez, et un mot de passe ou une connexion avec Google, Microsoft ou Apple. Protégez vos identifiants et codes de récupération et activez l’authentification à deux facteurs lorsque c’est possible.',
  },
  'terms.section.account.p2': {
    en: 'You may create cloud workspaces, stored on our servers and shareable with invited members, and Private Vault workspaces, stored only encrypted on your device. You are responsible for whom you invite, the roles you give and the links you publish.',
    pl: 'Możesz tworzyć przestrzenie w chmurze, przechowywane na naszych serwerach i udostępniane zaproszonym członkom, oraz przestrzenie typu Prywatny Sejf, przechowywane wyłącznie w postaci zaszyfrowanej na Twoim urządzeniu. Odpowiadasz za to, kogo zapraszasz, jakie role nadajesz i jakie linki publikujesz.',
    de: 'Sie können Cloud-Arbeitsbereiche anlegen, die auf unseren Servern gespeichert und mit eingeladenen Mitgliedern geteilt werden, sowie Private-Vault-Arbeitsbereiche, die nur verschlüsselt auf Ihrem Gerät liegen. Sie sind verantwortlich dafür, wen Sie einladen, welche Rollen Sie vergeben und welche Links Sie veröffentlichen.',
    fr: 'Vous pouvez créer des espaces cloud, stockés sur nos serveurs et partageables avec des membres invités, et des espaces Coffre privé, stockés uniquement chiffrés sur votre appareil. Vous êtes responsable des personnes invitées, des rôles attribués et des liens publiés.',
  },
  'terms.section.account.p3': {
    en: 'The password of a Private Vault cannot be recovered by us. If you lose it, the vault data cannot be decrypted; keep your own backup.',
    pl: 'Nie możemy odzyskać hasła Prywatnego Sejfu. Jeśli je utracisz, danych sejfu nie da się odszyfrować; przechowuj własną kopię zapasową.',
    de: 'Das Passwort eines Private Vault können wir nicht wiederherstellen. Geht es verloren, lassen sich die Vault-Daten nicht entschlüsseln; bewahren Sie eine eigene Sicherung auf.',
    fr: 'Nous ne pouvons pas récupérer le mot de passe d’un Coffre privé. En cas de perte, les données du coffre ne peuvent pas être déchiffrées ; conservez votre propre sauvegarde.',
  },

  'terms.section.service.title': { en: '3. Acceptable use', pl: '3. Dopuszczalne korzystanie', de: '3. Zulässige Nutzung', fr: '3. Utilisation acceptable' },
  'terms.section.service.b1': {
    en: 'Do not attempt to access other users’ accounts or workspaces, or to bypass security, rate limits or bot protection.',
    pl: 'Nie próbuj uzyskiwać dostępu do kont ani przestrzeni innych użytkowników ani obchodzić zabezpieczeń, limitów zapytań czy ochrony przed botami.',
    de: 'Versuchen Sie nicht, auf Konten oder Arbeitsbereiche anderer zuzugreifen oder Sicherheitsmaßnahmen, Anfragelimits oder Bot-Schutz zu umgehen.',
    fr: 'N’essayez pas d’accéder aux comptes ou espaces d’autres utilisateurs, ni de contourner la sécurité, les limites de requêtes ou la protection anti-robot.',
  },
  'terms.section.service.b2': {
    en: 'Do not upload unlawful content or files containing malware, and import only data you are entitled to use.',
    pl: 'Nie przesyłaj treści niezgodnych z prawem ani plików zawierających złośliwe oprogramowanie i importuj wyłącznie dane, do których masz prawo.',
    de: 'Laden Sie keine rechtswidrigen Inhalte oder Dateien mit Schadsoftware hoch und importieren Sie nur Daten, die Sie nutzen dürfen.',
    fr: 'Ne téléversez aucun contenu illicite ni fichier contenant un logiciel malveillant, et n’importez que des données que vous avez le droit d’utiliser.',
  },
  'terms.section.service.b3': {
    en: 'Do not resell the Service, its market data or its analyses, and do not retrieve data automatically beyond the official export, API and MCP connector.',
    pl: 'Nie odsprzedawaj Usługi, jej danych rynkowych ani analiz i nie pobieraj danych automatycznie poza oficjalnym eksportem, API i łącznikiem MCP.',
    de: 'Verkaufen Sie den Dienst, seine Marktdaten oder Analysen nicht weiter und rufen Sie Daten nicht automatisiert außerhalb des offiziellen Exports, der API und des MCP-Connectors ab.',
    fr: 'Ne revendez pas le Service, ses données de marché ou ses analyses, et ne récupérez pas de données automatiquement en dehors de l’export officiel, de l’API et du connecteur MCP.',
  },
  'terms.section.service.b4': {
    en: 'Do not share a public link to data of other people without their permission.',
    pl: 'Nie udostępniaj publicznego linku do danych innych osób bez ich zgody.',
    de: 'Teilen Sie keinen öffentlichen Link zu Daten anderer Personen ohne deren Erlaubnis.',
    fr: 'Ne partagez pas de lien public vers les données d’autres personnes sans leur autorisation.',
  },

  'terms.section.data.title': {
    en: '4. Financial data, market data and analyses',
    pl: '4. Dane finansowe, dane rynkowe i analizy',
    de: '4. Finanzdaten, Marktdaten und Analysen',
    fr: '4. Données financières, données de marché et analyses',
  },
  'terms.section.data.p1': {
    en: 'You remain the owner of the financial data you enter or import. We process it only to provide the Service, as described in the Privacy Policy.',
    pl: 'Pozostajesz właścicielem wprowadzanych lub importowanych danych finansowych. Przetwarzamy je wyłącznie w celu świadczenia Usługi, zgodnie z Polityką prywatności.',
    de: 'Sie bleiben Eigentümer der von Ihnen eingegebenen oder importierten Finanzdaten. Wir verarbeiten sie nur zur Erbringung des Dienstes, wie in der Datenschutzerklärung beschrieben.',
    fr: 'Vous restez propriétaire des données financières que vous saisissez ou importez. Nous ne les traitons que pour fournir le Service, comme décrit dans la Politique de confidentialité.',
  },
  'terms.section.data.p2': {
    en: 'Market prices, exchange rates, ETF compositions and corporate actions come from third-party sources and may be delayed, incomplete or wrong. Check important figures against your broker’s statements.',
    pl: 'Ceny rynkowe, kursy walut, składy ETF i zdarzenia korporacyjne pochodzą ze źródeł zewnętrznych i mogą być opóźnione, niepełne lub błędne. Ważne wartości sprawdzaj z wyciągami swojego domu maklerskiego.',
    de: 'Marktpreise, Wechselkurse, ETF-Zusammensetzungen und Kapitalmaßnahmen stammen aus Drittquellen und können verzögert, unvollständig oder fehlerhaft sein. Prüfen Sie wichtige Werte anhand der Abrechnungen Ihres Brokers.',
    fr: 'Les cours, taux de change, compositions d’ETF et opérations sur titres proviennent de sources tierces et peuvent être retardés, incomplets ou erronés. Vérifiez les chiffres importants avec les relevés de votre courtier.',
  },
  'terms.section.data.p3': {
    en: 'Returns, FIRE projections, tax figures and AI analyses are estimates for information only. They are not investment, tax or legal advice, and decisions based on them are yours.',
    pl: 'Stopy zwrotu, prognozy FIRE, wartości podatkowe i analizy AI są szacunkami o charakterze informacyjnym. Nie stanowią porady inwestycyjnej, podatkowej ani prawnej, a decyzje podjęte na ich podstawie należą do Ciebie.',
    de: 'Renditen, FIRE-Prognosen, Steuerwerte und KI-Analysen sind Schätzungen zur Information. Sie sind keine Anlage-, Steuer- oder Rechtsberatung; Entscheidungen auf ihrer Grundlage treffen Sie selbst.',
    fr: 'Les rendements, projections FIRE, montants fiscaux et analyses d’IA sont des estimations fournies à titre informatif. Ils ne constituent pas un conseil en investissement, fiscal ou juridique, et les décisions prises sur leur base vous appartiennent.',
  },

  'terms.section.imports.title': { en: '5. Data import and export', pl: '5. Import i eksport danych', de: '5. Datenimport und -export', fr: '5. Import et export de données' },
  'terms.section.imports.p1': {
    en: 'You can import broker statements and spreadsheet files. Review the preview before confirming an import: the readers interpret files published by third parties, whose formats may change without notice.',
    pl: 'Możesz importować wyciągi maklerskie i pliki arkuszy. Przed zatwierdzeniem importu sprawdź podgląd: czytniki interpretują pliki publikowane przez podmioty trzecie, których format może się zmienić bez uprzedzenia.',
    de: 'Sie können Brokerauszüge und Tabellendateien importieren. Prüfen Sie die Vorschau vor dem Bestätigen: Die Leser deuten Dateien Dritter, deren Format sich ohne Ankündigung ändern kann.',
    fr: 'Vous pouvez importer des relevés de courtier et des tableurs. Vérifiez l’aperçu avant de confirmer un import : les lecteurs interprètent des fichiers publiés par des tiers, dont le format peut changer sans préavis.',
  },
  'terms.section.imports.p2': {
    en: 'You can export your workspace data at any time, including before you delete your account. Keep regular backups, especially of Private Vault workspaces.',
    pl: 'Dane przestrzeni możesz wyeksportować w każdej chwili, także przed usunięciem konta. Regularnie twórz kopie zapasowe, zwłaszcza przestrzeni typu Prywatny Sejf.',
    de: 'Sie können die Daten Ihres Arbeitsbereichs jederzeit exportieren, auch vor dem Löschen Ihres Kontos. Erstellen Sie regelmäßig Sicherungen, besonders von Private-Vault-Arbeitsbereichen.',
    fr: 'Vous pouvez exporter les données de votre espace à tout moment, y compris avant de supprimer votre compte. Faites des sauvegardes régulières, notamment des espaces Coffre privé.',
  },
  'terms.section.imports.p3': {
    en: 'We are not responsible for errors in files provided by brokers or other third parties, nor for data you change after an import.',
    pl: 'Nie odpowiadamy za błędy w plikach dostarczonych przez domy maklerskie lub inne podmioty trzecie ani za dane zmienione przez Ciebie po imporcie.',
    de: 'Für Fehler in Dateien von Brokern oder anderen Dritten sowie für Daten, die Sie nach einem Import ändern, sind wir nicht verantwortlich.',
    fr: 'Nous ne sommes pas responsables des erreurs des fichiers fournis par les courtiers ou d’autres tiers, ni des données que vous modifiez après un import.',
  },

  'terms.section.payments.title': {
    en: '6. Early Access and future fees',
    pl: '6. Wczesny dostęp i przyszłe opłaty',
    de: '6. Early Access und künftige Gebühren',
    fr: '6. Accès anticipé et tarifs futurs',
  },
  'terms.section.payments.p1': {
    en: 'The Service is currently offered free of charge as Early Access. Features may change, be limited or be withdrawn while it develops.',
    pl: 'Usługa jest obecnie udostępniana bezpłatnie w ramach wczesnego dostępu. W trakcie rozwoju funkcje mogą się zmieniać, być ograniczane lub wycofywane.',
    de: 'Der Dienst wird derzeit kostenlos als Early Access angeboten. Funktionen können sich während der Entwicklung ändern, eingeschränkt oder eingestellt werden.',
    fr: 'Le Service est actuellement proposé gratuitement en accès anticipé. Les fonctions peuvent évoluer, être limitées ou retirées au cours de son développement.',
  },
  'terms.section.payments.p2': {
    en: 'If we introduce paid plans, we will announce the prices and conditions at least 30 days in advance. Nothing will be charged without your explicit order, and you may keep exporting your data free of charge.',
    pl: 'Jeśli wprowadzimy płatne plany, ogłosimy ceny i warunki co najmniej 30 dni wcześniej. Nic nie zostanie pobrane bez Twojego wyraźnego zamówienia, a eksport danych pozostanie bezpłatny.',
    de: 'Führen wir kostenpflichtige Tarife ein, kündigen wir Preise und Bedingungen mindestens 30 Tage vorher an. Ohne Ihre ausdrückliche Bestellung wird nichts berechnet, und der Export Ihrer Daten bleibt kostenlos.',
    fr: 'Si nous introduisons des offres payantes, nous annoncerons prix et conditions au moins 30 jours à l’avance. Rien ne sera facturé sans votre commande expresse, et l’export de vos données restera gratuit.',
  },

  'terms.section.complaints.title': {
    en: '7. Support and complaints',
    pl: '7. Wsparcie i reklamacje',
    de: '7. Support und Beschwerden',
    fr: '7. Assistance et réclamations',
  },
  'terms.section.complaints.p1': {
    en: 'You can ask for help or file a complaint through the support form in the application or by e-mail to the contact address above. Describe the problem and, if possible, the workspace and the steps that lead to it.',
    pl: 'O pomoc lub złożenie reklamacji możesz poprosić przez formularz wsparcia w aplikacji albo e-mailem na podany wyżej adres kontaktowy. Opisz problem oraz — jeśli to możliwe — przestrzeń i kroki, które do niego prowadzą.',
    de: 'Hilfe oder eine Beschwerde können Sie über das Supportformular in der Anwendung oder per E-Mail an die oben genannte Kontaktadresse anfordern. Beschreiben Sie das Problem und nach Möglichkeit den Arbeitsbereich und die Schritte dorthin.',
    fr: 'Vous pouvez demander de l’aide ou déposer une réclamation via le formulaire d’assistance de l’application ou par e-mail à l’adresse de contact ci-dessus. Décrivez le problème et, si possible, l’espace et les étapes qui y mènent.',
  },
  'terms.section.complaints.p2': {
    en: 'We generally answer within 14 days of receiving the request. Consumers may also use out-of-court dispute resolution, for example through the consumer ombudsman of their district.',
    pl: 'Odpowiadamy co do zasady w ciągu 14 dni od otrzymania zgłoszenia. Konsumenci mogą także skorzystać z pozasądowych sposobów rozwiązywania sporów, np. za pośrednictwem powiatowego rzecznika konsumentów.',
    de: 'Wir antworten in der Regel innerhalb von 14 Tagen nach Eingang. Verbraucher können außerdem eine außergerichtliche Streitbeilegung nutzen, etwa über eine Verbraucherschlichtungsstelle.',
    fr: 'Nous répondons en général dans les 14 jours suivant la réception de la demande. Les consommateurs peuvent aussi recourir à un règlement extrajudiciaire des litiges, par exemple auprès d’un médiateur de la consommation.',
  },

  'terms.section.termination.title': {
    en: '8. Discontinuing Use of the Service',
    pl: '8. Zakończenie korzystania z Usługi',
    de: '8. Beendigung der Nutzung des Dienstes',
    fr: '8. Fin de l’utilisation du Service',
  },
  'terms.section.termination.p1': {
    en: 'You can stop using the Service at any time by deleting your account in the settings. Cloud workspaces you own are deleted with it; export them first if you want to keep the data.',
    pl: 'Możesz w każdej chwili przestać korzystać z Usługi, usuwając konto w ustawieniach. Należące do Ciebie przestrzenie w chmurze zostaną usunięte razem z nim; jeśli chcesz zachować dane, najpierw je wyeksportuj.',
    de: 'Sie können die Nutzung jederzeit beenden, indem Sie Ihr Konto in den Einstellungen löschen. Ihre Cloud-Arbeitsbereiche werden dabei gelöscht; exportieren Sie sie vorher, wenn Sie die Daten behalten möchten.',
    fr: 'Vous pouvez cesser d’utiliser le Service à tout moment en supprimant votre compte dans les paramètres. Les espaces cloud dont vous êtes propriétaire sont supprimés avec lui ; exportez-les d’abord si vous souhaitez conserver les données.',
  },
  'terms.section.termination.p2': {
    en: 'We may suspend or close an account that seriously or repeatedly breaches these Terms, after a warning unless the breach threatens the security of the Service or other users. You will be able to export your data unless the law prevents it.',
    pl: 'Możemy zawiesić lub zamknąć konto, które poważnie lub wielokrotnie narusza Regulamin, po uprzednim ostrzeżeniu, chyba że naruszenie zagraża bezpieczeństwu Usługi lub innych użytkowników. Eksport danych pozostanie możliwy, o ile nie zabraniają tego przepisy.',
    de: 'Wir können ein Konto, das schwer oder wiederholt gegen diese Bedingungen verstößt, nach einer Warnung sperren oder schließen, es sei denn, der Verstoß gefährdet die Sicherheit des Dienstes oder anderer Nutzer. Der Export Ihrer Daten bleibt möglich, sofern das Gesetz nicht entgegensteht.',
    fr: 'Nous pouvons suspendre ou fermer un compte qui enfreint gravement ou de manière répétée les présentes Conditions, après avertissement sauf si l’infraction menace la sécurité du Service ou d’autres utilisateurs. Vous pourrez exporter vos données, sauf si la loi l’interdit.',
  },

  'terms.section.final.title': { en: '9. Final Provisions', pl: '9. Postanowienia końcowe', de: '9. Schlussbestimmungen', fr: '9. Dispositions finales' },
  'terms.section.final.p1': {
    en: 'These Terms are governed by Polish law. For consumers, this choice does not remove the protection of the mandatory provisions of the country of their habitual residence.',
    pl: 'Regulamin podlega prawu polskiemu. W przypadku konsumentów wybór ten nie pozbawia ich ochrony wynikającej z bezwzględnie obowiązujących przepisów państwa ich zwykłego pobytu.',
    de: 'Diese Bedingungen unterliegen polnischem Recht. Verbrauchern wird dadurch nicht der Schutz der zwingenden Vorschriften des Staates ihres gewöhnlichen Aufenthalts entzogen.',
    fr: 'Les présentes Conditions sont régies par le droit polonais. Pour les consommateurs, ce choix ne les prive pas de la protection des dispositions impératives du pays de leur résidence habituelle.',
  },
  'terms.section.final.p2': {
    en: 'We may change these Terms for important reasons, such as new features or changes in the law. We will announce changes at least 14 days before they take effect; if you do not accept them, you may delete your account before that date.',
    pl: 'Możemy zmienić Regulamin z ważnych przyczyn, np. nowych funkcji lub zmian przepisów. Zmiany ogłosimy co najmniej 14 dni przed ich wejściem w życie; jeśli ich nie akceptujesz, możesz usunąć konto przed tą datą.',
    de: 'Wir können diese Bedingungen aus wichtigen Gründen ändern, etwa bei neuen Funktionen oder Gesetzesänderungen. Änderungen kündigen wir mindestens 14 Tage vor Inkrafttreten an; wenn Sie sie nicht akzeptieren, können Sie Ihr Konto vorher löschen.',
    fr: 'Nous pouvons modifier les présentes Conditions pour des motifs importants, comme de nouvelles fonctions ou des changements de la loi. Nous annoncerons les modifications au moins 14 jours avant leur entrée en vigueur ; si vous ne les acceptez pas, vous pouvez supprimer votre compte avant cette date.',
  },
  'terms.section.final.p3': {
    en: 'Disputes with consumers are settled by the court competent under the general rules; disputes with other users by the court competent for the operator’s registered office.',
    pl: 'Spory z konsumentami rozstrzyga sąd właściwy według przepisów ogólnych, a spory z pozostałymi użytkownikami — sąd właściwy dla siedziby operatora.',
    de: 'Streitigkeiten mit Verbrauchern entscheidet das nach den allgemeinen Regeln zuständige Gericht, Streitigkeiten mit anderen Nutzern das für den Sitz des Betreibers zuständige Gericht.',
    fr: 'Les litiges avec les consommateurs relèvent du tribunal compétent selon les règles générales ; ceux avec les autres utilisateurs du tribunal du siège de l’exploitant.',
  },
} as const;
