// Set-up of every unit test file: every language's texts are there from the
// start, as they are once the application has downloaded them.
import { installAllTexts } from '../i18n/allTexts';

installAllTexts();
